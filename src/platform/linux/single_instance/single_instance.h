#pragma once

// One instance per user session, by the desktop's convention: the first launch owns the
// application identifier as its name on the session bus (a registered GApplication); a later
// launch asks it to show itself ("activate", with the launch's startup-notification id) and
// ends. With no session bus to ask, a lock file in the user's runtime folder tells a later launch
// that one is running, and it can only say so.
//
// A claim is made before anything reads or writes a record or the log, so that a launch that
// hands over touches nothing of the running one.

#include "util/result.h"

#include <functional>
#include <memory>
#include <string>

namespace quillon::single_instance {

// Shown by a launch that finds a running instance it cannot ask to show itself.
inline constexpr const char* kAlreadyRunning = "Quillon is already running";

// Called on the main thread of the running instance when another launch asks for its window,
// with that launch's startup-notification id (DESKTOP_STARTUP_ID; empty when it had none).
using ActivateHandler = std::function<void(const std::string& startup_id)>;

// Held by the running instance for its whole life: the bus name, or the lock.
class Instance {
public:
    virtual ~Instance() = default;
    // Requests that came before a handler was set are handed to it at once (the latest one).
    virtual void on_activate(ActivateHandler handler) = 0;
    // "session bus" or "lock file", for the log.
    virtual std::string kind() const = 0;
};

struct Claim {
    enum class Outcome {
        First,         // this launch is the instance; `instance` holds its claim
        HandedOver,    // the running instance was asked to show itself: end with status 0
        AlreadyRunning // one runs, and it cannot be asked (no bus): say kAlreadyRunning
    };
    Outcome outcome = Outcome::First;
    std::unique_ptr<Instance> instance;
};

// `identifier`: the application identifier (a valid D-Bus name). `startup_id`: this launch's
// startup-notification id, handed to the running instance. An error means that neither the bus
// nor the lock could decide.
Result<Claim> claim(const std::string& identifier, const std::string& startup_id);

} // namespace quillon::single_instance
