#include "registry/RegistryKey.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace quorvane {

namespace registry = platform::registry;

RegistryKey::~RegistryKey() {
    if (key_ != nullptr) {
        registry::closeKey(key_);
        key_ = nullptr;
    }
}

bool RegistryKey::open(std::string_view path, registry::Root root) {
    if (key_ != nullptr) {
        return true;
    }
    key_ = registry::openKey(root, path);
    return key_ != nullptr;
}

int32_t RegistryKey::readInt(std::string_view name, int32_t fallback) const {
    if (key_ == nullptr) {
        return fallback;
    }
    std::optional<registry::Value> value = registry::queryValue(*key_, name);
    if (!value || value->type != registry::ValueType::Dword) {
        return fallback;
    }
    return static_cast<int32_t>(value->dword);
}

bool RegistryKey::writeInt(std::string_view name, int32_t value) {
    return key_ != nullptr &&
           registry::setValue(*key_, name, registry::Value::ofDword(static_cast<uint32_t>(value)));
}

bool RegistryKey::readString(std::string_view name, char* buffer, size_t capacity) const {
    if (key_ == nullptr || buffer == nullptr) {
        return false;
    }
    std::optional<registry::Value> value = registry::queryValue(*key_, name);
    // The stored size of a REG_SZ counts its terminating zero.
    if (!value || value->type != registry::ValueType::Sz || value->text.size() + 1 > capacity) {
        return false;
    }
    std::memcpy(buffer, value->text.data(), value->text.size());
    buffer[value->text.size()] = '\0';
    return true;
}

bool RegistryKey::readString(std::string_view name, char* buffer, size_t capacity,
                             std::string_view fallback) const {
    if (readString(name, buffer, capacity)) {
        return true;
    }
    if (buffer != nullptr && capacity > 0) {
        size_t length = std::min(fallback.size(), capacity - 1);
        std::memcpy(buffer, fallback.data(), length);
        buffer[length] = '\0';
    }
    return false;
}

bool RegistryKey::writeString(std::string_view name, std::string_view text) {
    return key_ != nullptr && registry::setValue(*key_, name, registry::Value::ofText(text));
}

SaverKey::SaverKey() {
    open(path, root);
}

WindowKey::WindowKey() {
    open(path, root);
}

const char* WindowKey::readName() {
    name_[0] = '\0';
    if (!readString("name", name_, nameCapacity)) {
        name_[0] = '\0';
    }
    return name_;
}

void WindowKey::writeName(std::string_view text) {
    (void)writeString("name", text);
}

InstallKey::InstallKey() {
    open(path, root);
}

} // namespace quorvane
