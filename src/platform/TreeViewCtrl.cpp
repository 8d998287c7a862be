/*
 * Keeps a flat, single-column tree whose entries are addressed by their top-level position.
 */
#include "platform/TreeViewCtrl.h"

#include "platform/QtText.h"

CTreeViewCtrl::CTreeViewCtrl(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setRootIsDecorated(false);
}

int CTreeViewCtrl::InsertEntry(const std::string& text) {
    auto* entry = new QTreeWidgetItem(QStringList{ToQString(text)});
    // The tree owns the entry from here on and deletes it with itself.
    addTopLevelItem(entry);
    return indexOfTopLevelItem(entry);
}

std::string CTreeViewCtrl::GetEntryText(int entry) const {
    const QTreeWidgetItem* item = topLevelItem(entry);
    return item != nullptr ? FromQString(item->text(0)) : std::string();
}

int CTreeViewCtrl::GetSelectedEntry() const {
    QTreeWidgetItem* current = currentItem();
    // An item that is not at the top level also gives -1.
    return current != nullptr ? indexOfTopLevelItem(current) : -1;
}

bool CTreeViewCtrl::SelectEntry(int entry) {
    if (entry == -1) {
        setCurrentItem(nullptr);
        return true;
    }
    QTreeWidgetItem* item = topLevelItem(entry);
    // topLevelItem returns null for a position outside the tree, and the current entry then stays
    // as it was.
    if (item == nullptr) {
        return false;
    }
    setCurrentItem(item);
    return true;
}
