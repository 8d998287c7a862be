#pragma once
// A tree view of top-level entries, addressed by position from 0 (-1: none).
// The selected entry is the tree's current one, as the user or the code
// last chose it.

#include <QTreeWidget>

#include <string>

class CTreeViewCtrl : public QTreeWidget {
public:
    explicit CTreeViewCtrl(QWidget* parent = nullptr);

    // Appends a top-level entry; returns its position.
    int InsertEntry(const std::string& text);
    int GetEntryCount() const { return topLevelItemCount(); }
    std::string GetEntryText(int entry) const; // empty outside the tree
    int GetSelectedEntry() const;
    // -1 clears the selection.
    bool SelectEntry(int entry);

    void SetLinesAtRoot(bool on) { setRootIsDecorated(on); }
};
