/*
 * Answers questions about sources by issuing PulseAudio introspection requests and blocking until
 * their callbacks finish. Each query takes the main loop lock, starts a request with on_source as
 * its callback and a SourceQuery as the callback's state, then waits on the returned operation.
 * on_source runs on the main loop thread, copies each reported source into a SourceInfo and
 * signals the waiting caller when the list ends or fails. Results are copied out, so nothing from
 * the server's structures outlives the callback.
 */
#include "platform/linux/pulse/pulse_sources.h"

#include <pulse/error.h>
#include <pulse/introspect.h>

namespace quillon::pulse {
namespace {

// A missing name becomes empty, and a missing or empty description falls back to the name, so the
// description is empty only when the name is too.
SourceInfo to_source_info(const pa_source_info& info) {
    SourceInfo out;
    out.name = info.name ? info.name : "";
    out.description = info.description && *info.description ? info.description : out.name;
    out.channels = info.sample_spec.channels;
    out.rate = info.sample_spec.rate;
    return out;
}

// State shared between a query function and on_source; it lives on the query function's stack
// while that function waits.
struct SourceQuery {
    PulseConnection* connection;
    std::vector<SourceInfo> found;
    bool failed = false;
};

// eol is 0 for each entry, positive at the end of the list and negative on failure; only the last
// two wake the waiter, so each query gets one signal.
void on_source(pa_context*, const pa_source_info* info, int eol, void* data) {
    auto* query = static_cast<SourceQuery*>(data);
    if (eol < 0)
        query->failed = true;
    else if (info && eol == 0)
        query->found.push_back(to_source_info(*info));
    if (eol != 0)
        query->connection->signal();
}

} // namespace

Result<std::vector<SourceInfo>> list_sources(PulseConnection& connection) {
    MainloopLock lock(connection.mainloop());
    SourceQuery query{&connection, {}, false};
    // The callback receives &query, which is why query must stay in scope until wait_for returns.
    auto* op = pa_context_get_source_info_list(connection.context(), on_source, &query);
    // A failed wait and a failure reported through eol give the same error; a server with no
    // sources yields an empty list as success.
    if (!connection.wait_for(op) || query.failed)
        return fail("Cannot list the sound server's input devices: " + connection.last_error());
    return std::move(query.found);
}

Result<SourceInfo> find_source(PulseConnection& connection, const std::string& name) {
    MainloopLock lock(connection.mainloop());
    SourceQuery query{&connection, {}, false};
    auto* op =
        pa_context_get_source_info_by_name(connection.context(), name.c_str(), on_source, &query);
    // An unknown name shows up as a failure through eol or as an empty result; both end here.
    if (!connection.wait_for(op) || query.failed || query.found.empty())
        return fail("Input device '" + name + "' is not available: " + connection.last_error());
    return std::move(query.found.front());
}

Result<SourceInfo> default_source(PulseConnection& connection) {
    // The server resolves its own name for the default in the same round trip, by the rules a
    // stream without a source follows, so no second query is needed for its details.
    MainloopLock lock(connection.mainloop());
    SourceQuery query{&connection, {}, false};
    auto* op = pa_context_get_source_info_by_name(connection.context(), "@DEFAULT_SOURCE@",
                                                  on_source, &query);
    // When the answer came but held no source, the server's error code tells a missing default
    // (PA_ERR_NOENTITY) apart from other failures; a failed wait always takes the generic message.
    const bool answered = connection.wait_for(op);
    if (answered && !query.failed && !query.found.empty())
        return std::move(query.found.front());
    if (answered && pa_context_errno(connection.context()) == PA_ERR_NOENTITY)
        return fail("The sound server has no default input device");
    return fail("Cannot ask the sound server for its default input device: " +
                connection.last_error());
}

} // namespace quillon::pulse
