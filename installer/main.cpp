// The installer: filled in with the installer's questions.
int main() { return 0; }
