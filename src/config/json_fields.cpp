/*
 * Converts parsed JSON values into typed settings. Each reader checks the value's kind and, on a
 * mismatch, returns an Error naming the key, what was expected and the line and column. The Member
 * overloads of read_unsigned and read_number pass the member's value and key to the Value
 * overloads, so both forms give the same checks and messages.
 */
#include "config/json_fields.h"

namespace quillon::json {

Error type_error(const Value& value, std::string_view expected, std::string_view key) {
    return fail("invalid type: " + std::string(describe(value)) + ", expected " +
                std::string(expected) + " for `" + std::string(key) + "`" + at(value.where));
}

Error missing_key(const Value& object, std::string_view key) {
    return fail("missing key `" + std::string(key) + "` in the object" + at(object.where));
}

Result<std::string> read_string(const Member& member) {
    if (member.value.kind != Value::Kind::String)
        return type_error(member.value, "a string", member.key);
    return member.value.text;
}

// Null gives an empty optional rather than an error; every kind other than null and string fails.
Result<std::optional<std::string>> read_optional_string(const Member& member) {
    if (member.value.kind == Value::Kind::Null)
        return std::optional<std::string>();
    if (member.value.kind != Value::Kind::String)
        return type_error(member.value, "a string or null", member.key);
    return std::optional<std::string>(member.value.text);
}

Result<std::vector<std::string>> read_string_list(const Member& member) {
    if (member.value.kind != Value::Kind::Array)
        return type_error(member.value, "a list of strings", member.key);
    std::vector<std::string> list;
    list.reserve(member.value.children.size());
    for (const auto& item : member.value.children) {
        if (item.value.kind != Value::Kind::String)
            return type_error(item.value, "a string in the list", member.key);
        list.push_back(item.value.text);
    }
    return list;
}

Result<bool> read_bool(const Member& member) {
    if (member.value.kind != Value::Kind::Bool)
        return type_error(member.value, "true or false", member.key);
    return member.value.boolean;
}

Result<std::uint64_t> read_unsigned(const Member& member, std::uint64_t max) {
    return read_unsigned(member.value, member.key, max);
}

Result<std::uint64_t> read_unsigned(const Value& v, std::string_view key, std::uint64_t max) {
    // Requires an integer literal, so "5.0" and "5e0" are refused here although they are whole
    // numbers.
    if (v.kind != Value::Kind::Number || !v.integer_literal)
        return type_error(v, "a non-negative integer", key);
    // fits_u64 is false for integers wider than 64 bits and for negatives other than -0, so "-0"
    // reads as 0; with max 10 the value 11 gives "number out of range for `key` (0 to 10)".
    if (!v.fits_u64 || v.u64 > max)
        return fail("number out of range for `" + std::string(key) + "` (0 to " +
                    std::to_string(max) + ")" + at(v.where));
    return v.u64;
}

Result<double> read_number(const Member& member) {
    return read_number(member.value, member.key);
}

// Integers and fractions both succeed, because parse_number fills f64 for every number.
Result<double> read_number(const Value& value, std::string_view key) {
    if (value.kind != Value::Kind::Number)
        return type_error(value, "a number", key);
    return value.f64;
}

// The message names no key; `what` takes the place of the "for `key`" part.
Result<void> expect_object(const Value& value, std::string_view what) {
    if (value.kind != Value::Kind::Object)
        return fail("invalid type: " + std::string(describe(value)) + ", expected " +
                    std::string(what) + at(value.where));
    return ok();
}

} // namespace quillon::json
