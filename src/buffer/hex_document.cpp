/*
 * Keeps an editable byte image in step with its changed marks, undo steps and selection, and tells
 * observers and callbacks of each change. An edit passes through WriteBytes, which saves the old
 * bytes and marks before overwriting them; Undo puts the newest step back. Loading and saving drop
 * the marks and the history together through ClearEdits. State is updated first and announced
 * afterwards, observers before the callback, so a listener reads finished values.
 */
#include "buffer/hex_document.h"

#include "base/safe_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace fennark {

void HexDocument::LoadFromStream(const std::uint8_t* data, std::size_t size) {
  bytes_.assign(data, data + size);
  ClearEdits();
  cursor_ = 0;
  hasAnchor_ = false;
  Changed();
  SelectionChanged();
}

void HexDocument::ReadBuffer(std::uint8_t* dest, std::size_t offset, std::size_t count) const {
  if (count) std::memcpy(dest, bytes_.data() + offset, count);
}

bool HexDocument::SaveToFile(const std::string& path, std::string* error) {
  if (!WriteFileSafely(path, bytes_.data(), bytes_.size(), error)) return false;
  fileName_ = path;
  ClearEdits();
  Changed();
  Repaint();
  return true;
}

// Raises nothing itself; the callers announce the change once their own state is complete.
void HexDocument::ClearEdits() {
  changed_.clear();
  changed_.shrink_to_fit();
  undo_.clear();
  modified_ = false;
}

void HexDocument::WriteBytes(std::size_t offset, const std::uint8_t* data, std::size_t count) {
  if (offset >= bytes_.size()) return;
  // Written as a subtraction from the size, so a huge count cannot overflow offset + count.
  count = std::min(count, bytes_.size() - offset);
  if (count == 0) return;
  // From here until the next ClearEdits the marks are as long as bytes_; the iterators below and
  // those in Undo depend on it.
  if (changed_.empty()) changed_.assign(bytes_.size(), false);
  UndoStep step{offset, std::vector<std::uint8_t>(bytes_.begin() + offset, bytes_.begin() + offset + count),
                std::vector<bool>(changed_.begin() + offset, changed_.begin() + offset + count), modified_};
  undo_.push_back(std::move(step));
  std::memcpy(bytes_.data() + offset, data, count);
  std::fill(changed_.begin() + offset, changed_.begin() + offset + count, true);
  modified_ = true;
  Changed();
}

void HexDocument::Undo() {
  if (undo_.empty()) return;
  UndoStep step = std::move(undo_.back());
  undo_.pop_back();
  std::copy(step.bytes.begin(), step.bytes.end(), bytes_.begin() + step.offset);
  // In bounds because a step exists only after WriteBytes has sized changed_, and ClearEdits
  // empties both together.
  std::copy(step.marks.begin(), step.marks.end(), changed_.begin() + step.offset);
  // Undoing the first edit after a load or save makes the document unmodified again.
  modified_ = step.modified;
  Changed();
}

bool HexDocument::IsChanged(std::size_t offset) const {
  return offset < changed_.size() && changed_[offset];
}

std::size_t HexDocument::SelCount() const {
  if (!hasAnchor_) return 0;
  // Both ends count: anchor 5 and cursor 2 select 4 bytes.
  return (anchor_ > cursor_ ? anchor_ - cursor_ : cursor_ - anchor_) + 1;
}

std::size_t HexDocument::Clamp(std::size_t pos) const {
  return bytes_.empty() ? 0 : std::min(pos, bytes_.size() - 1);
}

void HexDocument::SetSelection(std::size_t start, std::size_t end) {
  anchor_ = Clamp(start);
  cursor_ = Clamp(end);
  hasAnchor_ = !bytes_.empty();
  SelectionChanged();
}

void HexDocument::SetCursorPos(std::size_t pos) {
  cursor_ = Clamp(pos);
  hasAnchor_ = false;
  SelectionChanged();
}

std::string HexDocument::OffsetText(std::size_t pos) const {
  // As many digits as the view's last offset needs, so the offsets line up.
  int digits = 1;
  // For 256 bytes the last offset is 255, which takes one shift and gives two digits: offset 5
  // prints as 0x05.
  for (std::size_t last = bytes_.empty() ? 0 : bytes_.size() - 1; last >= 16; last >>= 4) ++digits;
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%0*zX", digits, pos);
  return buf;
}

std::int64_t HexDocument::Find(const std::uint8_t* pattern, std::size_t size, std::size_t from,
                               std::size_t last) const {
  if (size == 0 || bytes_.empty()) return -1;
  last = std::min(last, bytes_.size() - 1);
  // The first test must come before last - from, which would wrap around when from is larger.
  if (from > last || last - from + 1 < size) return -1;
  const void* hit = memmem(bytes_.data() + from, last - from + 1, pattern, size);
  return hit ? static_cast<const std::uint8_t*>(hit) - bytes_.data() : -1;
}

HexDocument::~HexDocument() {
  // Walks a copy, because an observer may remove itself from observers_ while it is being told.
  for (HexDocumentObserver* o : std::vector<HexDocumentObserver*>(observers_)) o->DocumentGone();
}

void HexDocument::AddObserver(HexDocumentObserver* observer) {
  // A second entry for the same observer would deliver each notice twice.
  if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) observers_.push_back(observer);
}

void HexDocument::RemoveObserver(HexDocumentObserver* observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void HexDocument::Repaint() {
  for (HexDocumentObserver* o : observers_) o->DocumentRepaint();
}

void HexDocument::Changed() {
  for (HexDocumentObserver* o : observers_) o->DocumentChanged();
  if (OnChange) OnChange();
}

void HexDocument::SelectionChanged() {
  for (HexDocumentObserver* o : observers_) o->DocumentSelectionChanged();
  if (OnSelectionChanged) OnSelectionChanged();
}

}  // namespace fennark
