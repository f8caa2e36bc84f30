#pragma once

#include <string_view>

namespace ostrel::skill {

/// The agent skill document that `install` writes: src/skill/SKILL.md with the built-in base
/// URLs filled in, byte for byte (UTF-8, Unix line breaks, one final line break).
extern const std::string_view SKILL_DOCUMENT;

}  // namespace ostrel::skill
