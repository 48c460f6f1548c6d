#pragma once
// The hex view's content: a flat byte image with changed marks, an undo history of
// overwrite edits, the cursor and selection, the modified state and the file it came from.

#include "buffer/hex_view.h"

#include <vector>

namespace fennark {

// What shows a document (the hex view widget): told of every change before the document's
// OnChange and OnSelectionChanged run, so that the logic behind those finds the view already
// following. An observer takes itself away before it goes; a document that goes first lets
// its observers know.
class HexDocumentObserver {
 public:
  virtual ~HexDocumentObserver() = default;
  virtual void DocumentChanged() = 0;           // content, changed marks or modified state
  virtual void DocumentSelectionChanged() = 0;  // cursor or selection
  virtual void DocumentRepaint() = 0;           // the view should paint again
  virtual void DocumentGone() = 0;
};

class HexDocument : public HexView {
 public:
  HexDocument() = default;
  ~HexDocument() override;
  HexDocument(const HexDocument&) = delete;
  HexDocument& operator=(const HexDocument&) = delete;

  void AddObserver(HexDocumentObserver* observer);
  void RemoveObserver(HexDocumentObserver* observer);

  void LoadFromStream(const std::uint8_t* data, std::size_t size) override;
  std::size_t DataSize() const override { return bytes_.size(); }
  const std::uint8_t* Data() const override { return bytes_.data(); }
  void ReadBuffer(std::uint8_t* dest, std::size_t offset, std::size_t count) const override;

  bool SaveToFile(const std::string& path, std::string* error) override;
  const std::string& FileName() const override { return fileName_; }

  bool Modified() const override { return modified_; }
  bool CanUndo() const override { return !undo_.empty(); }
  void Undo() override;

  std::size_t GetCursorPos() const override { return cursor_; }
  std::size_t SelStart() const override { return hasAnchor_ ? anchor_ : cursor_; }
  std::size_t SelEnd() const override { return cursor_; }
  std::size_t SelCount() const override;
  void SetSelection(std::size_t start, std::size_t end) override;
  void SetCursorPos(std::size_t pos) override;
  std::string OffsetText(std::size_t pos) const override;

  std::int64_t Find(const std::uint8_t* pattern, std::size_t size, std::size_t from,
                    std::size_t last) const override;

  void Repaint() override;

  // The user's edit: overwrites count bytes from offset (clipped to the data), marks them
  // changed and records one undo step.
  void WriteBytes(std::size_t offset, const std::uint8_t* data, std::size_t count);
  // Whether the byte at offset was edited since the last load or save.
  bool IsChanged(std::size_t offset) const;

 private:
  struct UndoStep {
    std::size_t offset;
    std::vector<std::uint8_t> bytes;  // the bytes before the edit
    std::vector<bool> marks;          // their changed marks before the edit
    bool modified;
  };

  void ClearEdits();
  std::size_t Clamp(std::size_t pos) const;
  void Changed();
  void SelectionChanged();

  std::vector<HexDocumentObserver*> observers_;
  std::vector<std::uint8_t> bytes_;
  std::vector<bool> changed_;  // empty until the first edit after a load or save
  std::vector<UndoStep> undo_;
  std::string fileName_;
  bool modified_ = false;
  std::size_t cursor_ = 0;
  std::size_t anchor_ = 0;
  bool hasAnchor_ = false;
};

}  // namespace fennark
