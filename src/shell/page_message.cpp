#include "shell/page_message.h"

#include <string>
#include <vector>

namespace quillon::shell {
namespace {

using Json = nlohmann::json;

// Builds the tree from nlohmann's event parser, which itself keeps its state on the heap; the
// open containers are a stack of pointers, and a container past the limit stops the read before
// anything is built inside it.
class BoundedBuilder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    bool null() { return put(nullptr); }
    bool boolean(bool value) { return put(value); }
    bool number_integer(number_integer_t value) { return put(value); }
    bool number_unsigned(number_unsigned_t value) { return put(value); }
    // An integer beyond 64 bits arrives here too, as a whole float; the argument check tells it
    // from a fraction by its value.
    bool number_float(number_float_t value, const string_t&) { return put(value); }
    bool string(string_t& value) { return put(std::move(value)); }
    bool binary(binary_t& value) { return put(Json::binary(std::move(value))); }

    bool start_object(std::size_t) { return open(Json::object()); }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_array() { return close(); }
    bool key(string_t& key) {
        m_key = std::move(key);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const Json::exception&) { return false; }

    bool too_deep() const { return m_too_deep; }
    Json take() { return std::move(m_root); }

private:
    template <typename T>
    bool put(T&& value) {
        place(Json(std::forward<T>(value)));
        return true;
    }

    Json* place(Json value) {
        if (m_open.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        Json& parent = *m_open.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        // A key given twice keeps its last value, as nlohmann's own reader does.
        Json& slot = parent[m_key];
        slot = std::move(value);
        return &slot;
    }

    bool open(Json container) {
        if (m_open.size() >= kMaxMessageDepth) {
            m_too_deep = true;
            return false;
        }
        // Only the innermost open container grows, so the pointers to the outer ones stay valid.
        m_open.push_back(place(std::move(container)));
        return true;
    }

    bool close() {
        m_open.pop_back();
        return true;
    }

    Json m_root;
    std::vector<Json*> m_open;
    string_t m_key;
    bool m_too_deep = false;
};

} // namespace

Result<nlohmann::json> read_page_message(std::string_view text) {
    BoundedBuilder builder;
    bool read = Json::sax_parse(text, &builder);
    if (builder.too_deep())
        return fail("Malformed call from the page: nested deeper than " +
                    std::to_string(kMaxMessageDepth) + " levels");
    if (!read)
        return fail("Malformed call from the page");
    Json message = builder.take();
    if (!message.is_object())
        return fail("Malformed call from the page");
    return message;
}

} // namespace quillon::shell
