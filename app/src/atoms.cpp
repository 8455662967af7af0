#include "atoms.h"

namespace vxapp {

std::optional<Atom> AtomTable::intern(std::string_view text) {
  if (auto known = find(text)) return known;
  if (texts_.size() >= kNullAtom) return std::nullopt;
  const auto atom = static_cast<Atom>(texts_.size());
  texts_.emplace_back(text);
  atoms_.emplace(texts_.back(), atom);
  return atom;
}

std::optional<Atom> AtomTable::find(std::string_view text) const {
  auto it = atoms_.find(std::string(text));
  if (it == atoms_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string_view> AtomTable::text(Atom atom) const {
  if (atom >= texts_.size()) return std::nullopt;
  return texts_[atom];
}

}  // namespace vxapp
