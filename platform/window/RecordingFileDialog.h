#pragma once
// A file dialog backend for tests: shows nothing, records every request and answers with the
// path it was given (nothing: the user cancels).

#include "platform/window/FileDialog.h"

#include <mutex>
#include <vector>

namespace quorvane {

namespace platform::window {

class RecordingFileDialogBackend final : public FileDialogBackend {
public:
    explicit RecordingFileDialogBackend(std::optional<std::string> answer = std::nullopt)
        : answer_(std::move(answer)) {}

    std::optional<std::string> chooseSaveFile(Window*, const SaveFileRequest& request) override {
        std::lock_guard<std::mutex> guard(lock_);
        requests_.push_back(request);
        return answer_;
    }

    [[nodiscard]] std::vector<SaveFileRequest> requests() const {
        std::lock_guard<std::mutex> guard(lock_);
        return requests_;
    }

private:
    mutable std::mutex lock_;
    std::optional<std::string> answer_;
    std::vector<SaveFileRequest> requests_;
};

} // namespace platform::window

} // namespace quorvane
