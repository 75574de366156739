// LIST INFO tags: reading sub-chunks, building a body, names and edits.
#include "container/info_tags.h"

#include <algorithm>
#include <cstring>

#include "common/byte_order.h"
#include "common/console.h"
#include "common/status_table.h"
#include "format/stream_info.h"

namespace torva {

namespace {

// The body functions below share these two sizes: the list type comes once at the front of a body,
// the prefix before the text of each tag.
constexpr std::uint32_t list_type_bytes = 4;
constexpr std::uint32_t sub_chunk_prefix_bytes = 8; // id, size

struct TagName {
    const char* name;
    const char* id;
};

// The first id of a name is the one a new tag gets.
constexpr TagName tag_names[] = {
    {"TITLE", "INAM"},    {"ARTIST", "IART"},    {"ALBUM", "IPRD"},    {"DATE", "ICRD"},
    {"GENRE", "IGNR"},    {"TRACK", "ITRK"},     {"TRACK", "IPRT"},    {"COMMENT", "ICMT"},
    {"SOFTWARE", "ISFT"}, {"COPYRIGHT", "ICOP"}, {"ENGINEER", "IENG"},
};

// Ids are four bytes with no terminating NUL, so they are compared by count and never as C
// strings.
bool same_id(const char* a, const char* b) { return std::memcmp(a, b, 4) == 0; }

// Only a is folded to upper case, and only for ASCII letters whatever the locale; b has to be
// upper case already, as the names in the table are.
bool same_name(std::string_view a, const char* b) {
    const std::size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 'a' + 'A') : a[i];
        if (c != b[i])
            return false;
    }
    return true;
}

// The ids a name stands for (1 or 2, or a raw id); returns their count.
int ids_of(std::string_view name, const char* ids[2], char* raw) {
    // The table is searched before the name is tried as a raw id, so "DATE", itself four capital
    // letters, gives ICRD. "track" gives ITRK and IPRT in table order, and ids[0] is the one a new
    // tag takes.
    int count = 0;
    for (const TagName& t : tag_names) {
        if (same_name(name, t.name) && count < 2)
            ids[count++] = t.id;
    }
    if (count > 0)
        return count;
    if (name.size() != 4)
        return 0;
    for (char c : name) {
        // A raw id is not folded to upper case as a name is: "IKEY" passes, "ikey" is refused.
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return 0;
    }
    std::memcpy(raw, name.data(), 4);
    // ids[0] now points into the caller's raw buffer, which must live as long as ids is used.
    ids[0] = raw;
    return 1;
}

bool has_id(const InfoTag& tag, const char* const ids[2], int count) {
    for (int i = 0; i < count; ++i) {
        if (same_id(tag.id, ids[i]))
            return true;
    }
    return false;
}

bool all_zero(const std::uint8_t* bytes, std::uint32_t count) {
    return std::all_of(bytes, bytes + count, [](std::uint8_t b) { return b == 0; });
}

} // namespace

namespace {

// line_for looks a status up here, so a new TagStatus needs its line at the same place as in the
// enum.
constexpr StatusLine<TagStatus> tag_status_lines[] = {
    {TagStatus::ok, ""},
    {TagStatus::not_info, "the LIST chunk is not of list type INFO"},
    {TagStatus::damaged, "the LIST INFO chunk is damaged: a tag runs past its end"},
    {TagStatus::too_large, "the tags would take more than 4096 bytes"},
    {TagStatus::bad_assignment, "a tag is set as NAME=text"},
    {TagStatus::unknown_name,
     "unknown tag name: use TITLE, ARTIST, ALBUM, DATE, GENRE, TRACK, COMMENT, SOFTWARE, "
     "COPYRIGHT, ENGINEER or a four-character id such as IKEY"},
    {TagStatus::bad_text, "a tag's text cannot hold a NUL byte"},
    {TagStatus::not_found, "no such tag"},
};
static_assert(covers_enum(tag_status_lines, TagStatus::not_found),
              "one line per TagStatus, in its order");

} // namespace

std::string tag_status_line(TagStatus status) { return line_for(tag_status_lines, status, ""); }

TagStatus read_info_tags(const std::uint8_t* body, std::uint32_t length,
                         std::vector<InfoTag>* tags) {
    tags->clear();
    if (length == 0)
        return TagStatus::ok;
    if (length < list_type_bytes || std::memcmp(body, "INFO", 4) != 0)
        return TagStatus::not_info;
    std::uint64_t at = list_type_bytes;
    while (at < length) {
        const auto left = static_cast<std::uint32_t>(length - at);
        // Too few bytes are left for an id and a size: 1 to 7 zeros count as padding at the end,
        // anything else as a cut sub-chunk.
        if (left < sub_chunk_prefix_bytes)
            return all_zero(body + at, left) ? TagStatus::ok : TagStatus::damaged;
        const std::uint32_t size = read_le32(body + at + 4);
        // Comparing with what is left, known here to be at least 8, cannot wrap as adding a huge
        // size could. With 20 bytes left, a size of 12 passes and 13 is damaged.
        if (size > left - sub_chunk_prefix_bytes)
            return TagStatus::damaged;
        const std::uint8_t* text = body + at + sub_chunk_prefix_bytes;
        // The text ends at its first NUL, and bytes after that within the sub-chunk are dropped.
        // Without a NUL the whole size is text.
        const void* nul = std::memchr(text, 0, size);
        const std::size_t text_bytes =
            nul != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - text)
                           : size;
        InfoTag tag;
        std::memcpy(tag.id, body + at, 4);
        tag.text.assign(reinterpret_cast<const char*>(text), text_bytes);
        tags->push_back(std::move(tag));
        // The pad byte is not checked against the body. In a body of 15 bytes, a sub-chunk at 4
        // with size 3 moves at to 16, which just ends the loop.
        at += sub_chunk_prefix_bytes + std::uint64_t{size} + size % 2;
    }
    return TagStatus::ok;
}

std::uint64_t info_body_bytes(const std::vector<InfoTag>& tags) {
    if (tags.empty())
        return 0;
    std::uint64_t bytes = list_type_bytes;
    for (const InfoTag& tag : tags) {
        // The stored size counts the terminating NUL but not the pad byte. The text "ab" has size
        // 3 and takes 8 + 3 + 1 = 12 bytes, so a body with this tag alone is 16 bytes.
        const std::uint64_t size = tag.text.size() + 1;
        bytes += sub_chunk_prefix_bytes + size + size % 2;
    }
    return bytes;
}

TagStatus build_info_body(const std::vector<InfoTag>& tags, std::uint8_t* out,
                          std::uint32_t* length) {
    *length = 0;
    for (const InfoTag& tag : tags) {
        if (tag.text.find('\0') != std::string::npos)
            return TagStatus::bad_text;
    }
    const std::uint64_t bytes = info_body_bytes(tags);
    // This check comes before the first write to out, so the loop below needs no bounds checks. It
    // relies on info_body_bytes counting exactly what the loop writes; change both together.
    if (bytes > extra_body_capacity)
        return TagStatus::too_large;
    if (bytes == 0)
        return TagStatus::ok;
    std::memcpy(out, "INFO", 4);
    std::uint8_t* p = out + list_type_bytes;
    for (const InfoTag& tag : tags) {
        const auto size = static_cast<std::uint32_t>(tag.text.size() + 1);
        std::memcpy(p, tag.id, 4);
        write_le32(p + 4, size);
        std::memcpy(p + sub_chunk_prefix_bytes, tag.text.data(), tag.text.size());
        p += sub_chunk_prefix_bytes + tag.text.size();
        *p++ = 0; // the terminator
        if (size % 2 == 1)
            *p++ = 0; // the pad byte
    }
    *length = static_cast<std::uint32_t>(bytes);
    return TagStatus::ok;
}

const char* info_tag_name(const char* id) {
    for (const TagName& t : tag_names) {
        if (same_id(id, t.id))
            return t.name;
    }
    return nullptr;
}

std::string info_tag_label(const InfoTag& tag) {
    if (const char* name = info_tag_name(tag.id))
        return name;
    // The length is passed explicitly because the id has no terminating NUL.
    return printable_id(std::string_view(tag.id, sizeof tag.id));
}

bool find_info_tag_id(std::string_view name, char* id) {
    const char* ids[2] = {};
    char raw[4];
    if (ids_of(name, ids, raw) == 0)
        return false;
    // Copies four bytes without a terminator; when the name is unknown, id is left as it was.
    std::memcpy(id, ids[0], 4);
    return true;
}

TagStatus set_info_tag(std::vector<InfoTag>* tags, std::string_view assignment) {
    // The first '=' splits the assignment, so "COMMENT=a=b" sets the text "a=b". With nothing
    // after the '=', the tag is kept with an empty text, not removed.
    const std::size_t equals = assignment.find('=');
    if (equals == std::string_view::npos)
        return TagStatus::bad_assignment;
    const std::string_view name = assignment.substr(0, equals);
    const std::string_view text = assignment.substr(equals + 1);
    const char* ids[2] = {};
    char raw[4];
    const int count = ids_of(name, ids, raw);
    if (count == 0)
        return TagStatus::unknown_name;
    if (text.find('\0') != std::string_view::npos)
        return TagStatus::bad_text;

    // The edit is made on a copy, so that a result that is too large can be dropped with tags
    // untouched.
    std::vector<InfoTag> changed;
    bool placed = false;
    for (const InfoTag& tag : *tags) {
        if (!has_id(tag, ids, count)) {
            changed.push_back(tag);
        } else if (!placed) {
            // The tag keeps its place and its own id: setting TRACK over an IPRT tag leaves it
            // IPRT. Later tags of the name match neither branch and are left out.
            changed.push_back(
                InfoTag{{tag.id[0], tag.id[1], tag.id[2], tag.id[3]}, std::string(text)});
            placed = true;
        }
    }
    if (!placed) {
        InfoTag tag;
        std::memcpy(tag.id, ids[0], 4);
        tag.text = text;
        changed.push_back(std::move(tag));
    }
    // The whole new list is measured, so even a shorter text is refused while the other tags alone
    // exceed the limit.
    if (info_body_bytes(changed) > extra_body_capacity)
        return TagStatus::too_large;
    *tags = std::move(changed);
    return TagStatus::ok;
}

TagStatus remove_info_tag(std::vector<InfoTag>* tags, std::string_view name) {
    const char* ids[2] = {};
    char raw[4];
    const int count = ids_of(name, ids, raw);
    if (count == 0)
        return TagStatus::unknown_name;
    // Tags that stay keep their order. When none matches, remove_if returns the end and the list
    // is unchanged.
    const auto kept = std::remove_if(tags->begin(), tags->end(),
                                     [&](const InfoTag& tag) { return has_id(tag, ids, count); });
    if (kept == tags->end())
        return TagStatus::not_found;
    tags->erase(kept, tags->end());
    return TagStatus::ok;
}

} // namespace torva
