// The host's atom table: each distinct text gets one 16-bit number for the
// lifetime of the process, as the plug-in protocol's atoms are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vxapp {

using Atom = std::uint16_t;
inline constexpr Atom kNullAtom = 0xFFFF;  // "no atom", never handed out for a text

class AtomTable {
 public:
  // The atom of `text`, made on first use; nothing when the table is full.
  std::optional<Atom> intern(std::string_view text);
  // The atom of `text` only when it already exists.
  std::optional<Atom> find(std::string_view text) const;
  // The text of an atom; nothing for an atom never handed out.
  std::optional<std::string_view> text(Atom atom) const;
  std::size_t size() const { return texts_.size(); }

 private:
  std::vector<std::string> texts_;  // index = atom
  std::unordered_map<std::string, Atom> atoms_;
};

}  // namespace vxapp
