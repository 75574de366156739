// container/info_tags.h: the tags of a LIST INFO chunk, read from its body
// and built back.
//
// A LIST INFO body is the list type "INFO" and then sub-chunks: a
// four-character id, a u32 size, the text (NUL-terminated as written, though
// some writers leave the NUL out), and a zero pad byte after an odd size.
// A tag is such an id and its text, the bytes before the first NUL. The
// common ids have names:
//   TITLE INAM   ARTIST IART   ALBUM IPRD   DATE ICRD   GENRE IGNR
//   TRACK ITRK (IPRT too: some writers put the track there)
//   COMMENT ICMT   SOFTWARE ISFT   COPYRIGHT ICOP   ENGINEER IENG
// Other ids are named by themselves: four characters of A to Z and 0 to 9
// ("IKEY", "ISBJ").
//
// The body that build_info_body writes is what a .torva file keeps as its
// extra chunk and the decoder writes back as "LIST": at most 4,096 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace torva {

struct InfoTag {
    char id[4] = {};
    std::string text; // no NUL inside
};

enum class TagStatus {
    ok,
    not_info,       // a body that is not empty and not of list type INFO
    damaged,        // a sub-chunk runs past the body (the tags before it are read)
    too_large,      // the body would take more than 4,096 bytes
    bad_assignment, // no '=' in NAME=text
    unknown_name,   // neither a name above nor a four-character id
    bad_text,       // a text holding a NUL byte
    not_found,      // no tag of that name to remove
};

// The line for a status (empty for ok).
std::string tag_status_line(TagStatus status);

// Reads the tags of the LIST body of `length` bytes at `body`, in order.
// An empty body holds no tags. The last sub-chunk's pad byte may be
// missing, and up to 7 zero bytes may end the body. On damaged, tags holds
// the tags before the damage.
TagStatus read_info_tags(const std::uint8_t* body, std::uint32_t length,
                         std::vector<InfoTag>* tags);

// Bytes of the body build_info_body writes for tags (0 for none): 4, then
// for each tag 8 + its text + 1, rounded up to even.
std::uint64_t info_body_bytes(const std::vector<InfoTag>& tags);

// Writes the LIST body of tags to out (room for 4,096 bytes): "INFO", then
// each tag with its text NUL-terminated and padded to even. No tags give a
// length of 0 (no LIST chunk). Returns too_large (nothing written) when the
// body would take more than 4,096 bytes, bad_text for a text with a NUL.
TagStatus build_info_body(const std::vector<InfoTag>& tags, std::uint8_t* out,
                          std::uint32_t* length);

// The name of an id ("TITLE" for "INAM", "TRACK" for "ITRK" and "IPRT"),
// or nullptr for an id without one.
const char* info_tag_name(const char* id);

// The name of a tag as listed: its name, or its id when it has none
// (characters outside printable ASCII as \xNN).
std::string info_tag_label(const InfoTag& tag);

// The id a name stands for (any case: "title", "TITLE"), or a
// four-character id of A-Z and 0-9 itself; false for any other name.
bool find_info_tag_id(std::string_view name, char* id);

// Sets a tag from "NAME=text": replaces the text of the first tag of that
// name (TRACK: ITRK or IPRT), removing any others of the name, or adds one
// at the end. tags is unchanged unless ok (too_large when the body would no
// longer fit).
TagStatus set_info_tag(std::vector<InfoTag>* tags, std::string_view assignment);

// Removes every tag of the name; not_found when there was none.
TagStatus remove_info_tag(std::vector<InfoTag>* tags, std::string_view name);

} // namespace torva
