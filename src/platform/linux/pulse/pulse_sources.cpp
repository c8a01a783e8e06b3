#include "platform/linux/pulse/pulse_sources.h"

#include <pulse/introspect.h>

namespace quillon::pulse {
namespace {

SourceInfo to_source_info(const pa_source_info& info) {
    SourceInfo out;
    out.name = info.name ? info.name : "";
    out.description = info.description && *info.description ? info.description : out.name;
    out.channels = info.sample_spec.channels;
    out.rate = info.sample_spec.rate;
    return out;
}

struct SourceQuery {
    PulseConnection* connection;
    std::vector<SourceInfo> found;
    bool failed = false;
};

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
    auto* op = pa_context_get_source_info_list(connection.context(), on_source, &query);
    if (!connection.wait_for(op) || query.failed)
        return fail("Cannot list the sound server's input devices: " + connection.last_error());
    return std::move(query.found);
}

Result<SourceInfo> find_source(PulseConnection& connection, const std::string& name) {
    MainloopLock lock(connection.mainloop());
    SourceQuery query{&connection, {}, false};
    auto* op =
        pa_context_get_source_info_by_name(connection.context(), name.c_str(), on_source, &query);
    if (!connection.wait_for(op) || query.failed || query.found.empty())
        return fail("Input device '" + name + "' is not available: " + connection.last_error());
    return std::move(query.found.front());
}

Result<std::optional<std::string>> default_source_name(PulseConnection& connection) {
    struct ServerQuery {
        PulseConnection* connection;
        std::optional<std::string> source;
    } query{&connection, std::nullopt};
    MainloopLock lock(connection.mainloop());
    auto* op = pa_context_get_server_info(
        connection.context(),
        [](pa_context*, const pa_server_info* info, void* data) {
            auto* q = static_cast<ServerQuery*>(data);
            if (info && info->default_source_name && *info->default_source_name)
                q->source = info->default_source_name;
            q->connection->signal();
        },
        &query);
    if (!connection.wait_for(op))
        return fail("Cannot ask the sound server for its default input device: " +
                    connection.last_error());
    return std::move(query.source);
}

Result<SourceInfo> default_source(PulseConnection& connection) {
    auto name = QTRY(default_source_name(connection));
    if (!name)
        return fail("The sound server has no default input device");
    return find_source(connection, *name);
}

} // namespace quillon::pulse
