#pragma once

// What the three records share about their files: one process-wide lock per file, so that
// load-change-save cycles of different threads do not undo each other; whole-file reads; and
// replacement through a temporary file and a rename, so that a reader never meets a half-written
// file. A file that could not be read or parsed is kept beside the new one as
// "<name>.bad-<unix time>" before it is replaced, so nothing the user had is lost for good.

#include "util/result.h"

#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quillon::records {

// Holds the lock of one file for its lifetime. Paths are compared in absolute, normalised form.
// Not re-entrant: code that holds it calls only the unlocked helpers below.
class FileLock {
public:
    explicit FileLock(const std::filesystem::path& path);

private:
    std::unique_lock<std::mutex> m_lock;
};

// What a load found at the path; the writer keeps a copy of an unsound file before replacing it.
enum class FileState { Missing, Sound, Unsound };

// The whole file as text; nullopt when nothing exists at the path. Fails when the file cannot be
// read or is not valid UTF-8, with a message naming the path. Never blocks: anything but a
// regular file (a FIFO, socket, device or folder) is refused at once, unread.
Result<std::optional<std::string>> read_text(const std::filesystem::path& path);

// Fails, with a message naming the path, when something other than a regular file stands at the
// path: such a thing is never replaced. A symbolic link counts as the file it finally leads to;
// it fails when its chain of links does not end (a loop), or when it dangles into a folder that
// does not exist.
Result<void> check_replaceable(const std::filesystem::path& path);

// Creates the parent folder with its missing ancestors. "" (a bare file name) needs nothing.
Result<void> create_parent(const std::filesystem::path& path);

// Replaces the file with `content`: written to a temporary file ".<name>.tmp-<pid>-<n>" in the
// same folder, flushed to disk, then renamed over the path. When `old_state` is Unsound, the old
// file is first kept as "<name>.bad-<unix time>"; if that copy cannot be made, nothing is
// replaced. Fails as `check_replaceable` does. Removes the temporary files of this record left
// by writers that no longer run (a write killed before its rename).
// A path that is a symbolic link is written through: the file at the end of its chain is
// replaced in its own folder (temporary file, bad copy and all, named after that file), and
// the link stays. A dangling link's file is created where the link points.
// The caller holds the file's lock and has created the parent folder.
Result<void> replace(const std::filesystem::path& path, std::string_view content,
                     FileState old_state);
// The same with the content given in pieces, written one after the other in one write.
Result<void> replace(const std::filesystem::path& path,
                     std::initializer_list<std::string_view> pieces, FileState old_state);

// The name under which an unsound file is kept: "<name>.bad-<unix seconds>".
std::filesystem::path bad_copy_path(const std::filesystem::path& path, long long unix_seconds);

// A record as it stands in its file, with what the load found; missing or unsound files give
// the record's defaults (a value-initialised T).
template <typename T>
struct Loaded {
    T record;
    FileState state;
};

// Reads and parses the file with `parse` (text -> Result<T>).
template <typename T, typename Parse>
Loaded<T> load_or_defaults(const std::filesystem::path& path, Parse parse) {
    auto text = read_text(path);
    if (!text)
        return {T{}, FileState::Unsound};
    if (!text->has_value())
        return {T{}, FileState::Missing};
    auto parsed = parse(**text);
    if (!parsed)
        return {T{}, FileState::Unsound};
    return {std::move(parsed).value(), FileState::Sound};
}

} // namespace quillon::records
