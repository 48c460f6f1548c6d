#pragma once
// What the program logic needs of the hex view: its own copy of the bytes, the per-byte
// changed marks and undo of the user's edits, the cursor and selection, and saving.
// HexDocument is the implementation: the window logic holds one, and the window's hex widget
// shows and edits it as its observer.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace fennark {

class HexView {
 public:
  virtual ~HexView() = default;

  // Replaces all bytes; clears the changed marks, the undo history and the modified state,
  // puts the cursor on offset 0, then raises OnChange and OnSelectionChanged.
  virtual void LoadFromStream(const std::uint8_t* data, std::size_t size) = 0;
  virtual std::size_t DataSize() const = 0;
  // The view keeps one flat image: compare, search and checksum read it in place.
  virtual const std::uint8_t* Data() const = 0;
  // Copies count bytes from offset; the run must lie inside the data.
  virtual void ReadBuffer(std::uint8_t* dest, std::size_t offset, std::size_t count) const = 0;

  // Writes the whole content to path (never a half-written file under that name); on success
  // the marks and undo history are cleared, the view is unmodified and takes path as its file.
  // On failure returns false with the reason in error, and nothing about the view changes.
  virtual bool SaveToFile(const std::string& path, std::string* error) = 0;
  virtual const std::string& FileName() const = 0;

  virtual bool Modified() const = 0;
  virtual bool CanUndo() const = 0;
  virtual void Undo() = 0;

  // With nothing selected, SelStart and SelEnd are the cursor and SelCount is 0.
  virtual std::size_t GetCursorPos() const = 0;
  virtual std::size_t SelStart() const = 0;
  virtual std::size_t SelEnd() const = 0;
  virtual std::size_t SelCount() const = 0;
  // Selects start..end (both included, either order); the cursor goes to end.
  virtual void SetSelection(std::size_t start, std::size_t end) = 0;
  // Moves the cursor and drops the selection.
  virtual void SetCursorPos(std::size_t pos) = 0;
  // "0x" and upper-case hexadecimal digits, as the view prints offsets.
  virtual std::string OffsetText(std::size_t pos) const = 0;

  // First p with from <= p and p + size(pattern) - 1 <= last at which the pattern matches
  // byte for byte; -1 when there is none (or the pattern is empty).
  virtual std::int64_t Find(const std::uint8_t* pattern, std::size_t size, std::size_t from,
                            std::size_t last) const = 0;

  virtual void Repaint() = 0;

  // Raised after the content or the modified state changed, and after the cursor or the
  // selection moved.
  std::function<void()> OnChange;
  std::function<void()> OnSelectionChanged;
};

}  // namespace fennark
