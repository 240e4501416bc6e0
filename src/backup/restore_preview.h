#pragma once
// What a restore would do to each chosen item, shown before the confirmation: new (the target
// lacks it), replaced (with how many files and bytes differ), unchanged, or missing in the
// source. Files are compared by size and then by content (the backup record's hashes where
// the source has a finished record, else the source's own bytes hashed).
#include <cstdint>
#include <string>
#include <vector>

namespace borvant::backup {

struct ItemPreview {
    enum class Kind { added, replaced, unchanged, missing };
    std::string rel;  // normalised
    Kind kind = Kind::missing;
    std::uint64_t files = 0;         // files the source brings
    std::uint64_t bytes = 0;         // their bytes
    std::uint64_t filesDiffering = 0;  // files new, gone or changed against the target
    std::uint64_t bytesDiffering = 0;
};

std::vector<ItemPreview> previewRestore(const std::string& source, const std::string& target,
                                        const std::vector<std::string>& items);

// The confirmation's text (with "<br />" line breaks): the two paths, one line per item and
// the totals.
std::string previewText(const std::string& source, const std::string& target,
                        const std::vector<ItemPreview>& preview);

}  // namespace borvant::backup
