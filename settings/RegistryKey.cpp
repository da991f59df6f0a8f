// Registry access: filled in with the registry store.
