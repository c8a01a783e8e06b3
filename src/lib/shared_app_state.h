#pragma once

// The shell's managed state: the one QuillonApp of the process behind the QuillonApp mutex.
// The commands receive it; the hot-key listener thread holds another reference to the same
// SharedQuillonApp.

#include <memory>
#include <mutex>

namespace quillon {

class QuillonApp;

struct SharedQuillonApp {
    std::mutex mutex; // the QuillonApp mutex: taken first wherever it is taken at all
    std::shared_ptr<QuillonApp> app;
};

struct SharedAppState {
    std::shared_ptr<SharedQuillonApp> shared_app;
};

} // namespace quillon
