#include "platform/ListViewCtrl.h"

#include "platform/QtText.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPalette>

#include <algorithm>

CListViewCtrl::CListViewCtrl(QWidget* parent) : QTableWidget(parent) {
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setShowGrid(false);
    setSortingEnabled(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setMinimumSectionSize(1);
}

int CListViewCtrl::InsertColumn(int column, const std::string& heading, int width) {
    const int position = std::clamp(column, 0, columnCount());
    insertColumn(position);
    setHorizontalHeaderItem(position, new QTableWidgetItem(ToQString(heading)));
    setColumnWidth(position, std::max(width, 0));
    return position;
}

std::string CListViewCtrl::GetColumnHeading(int column) const {
    const QTableWidgetItem* item = horizontalHeaderItem(column);
    return item != nullptr ? FromQString(item->text()) : std::string();
}

void CListViewCtrl::SetGridLines(bool on) {
    setShowGrid(on);
}

void CListViewCtrl::SetFullRowSelect(bool on) {
    setSelectionBehavior(on ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
}

bool CListViewCtrl::HasFullRowSelect() const {
    return selectionBehavior() == QAbstractItemView::SelectRows;
}

void CListViewCtrl::SetSingleSelection(bool on) {
    setSelectionMode(on ? QAbstractItemView::SingleSelection
                        : QAbstractItemView::ExtendedSelection);
}

void CListViewCtrl::SetShowSelectionAlways(bool on) {
    // Without the option an unfocused list shows no selection at all.
    QPalette colours = palette();
    const QColor highlight =
        on ? colours.color(QPalette::Active, QPalette::Highlight) : colours.color(QPalette::Base);
    const QColor highlightedText = on ? colours.color(QPalette::Active, QPalette::HighlightedText)
                                      : colours.color(QPalette::Text);
    colours.setColor(QPalette::Inactive, QPalette::Highlight, highlight);
    colours.setColor(QPalette::Inactive, QPalette::HighlightedText, highlightedText);
    setPalette(colours);
}

int CListViewCtrl::InsertItem(int row, const std::string& text) {
    const int position = std::clamp(row, 0, rowCount());
    insertRow(position);
    m_itemData.insert(m_itemData.begin() + position, 0);
    if (columnCount() > 0) {
        setItem(position, 0, new QTableWidgetItem(ToQString(text)));
    }
    return position;
}

bool CListViewCtrl::SetItemText(int row, int column, const std::string& text) {
    return SetCellText(row, column, ToQString(text));
}

bool CListViewCtrl::SetItemWireText(int row, int column, std::string_view bytes) {
    return SetCellText(row, column, WireTextToQString(bytes));
}

bool CListViewCtrl::SetCellText(int row, int column, const QString& text) {
    if (!IsRow(row) || column < 0 || column >= columnCount()) {
        return false;
    }
    if (QTableWidgetItem* cell = item(row, column)) {
        cell->setText(text);
    } else {
        setItem(row, column, new QTableWidgetItem(text));
    }
    return true;
}

std::string CListViewCtrl::GetItemText(int row, int column) const {
    const QTableWidgetItem* cell = IsRow(row) ? item(row, column) : nullptr;
    return cell != nullptr ? FromQString(cell->text()) : std::string();
}

bool CListViewCtrl::SetItemData(int row, uintptr_t value) {
    if (!IsRow(row)) {
        return false;
    }
    m_itemData[static_cast<std::size_t>(row)] = value;
    return true;
}

uintptr_t CListViewCtrl::GetItemData(int row) const {
    return IsRow(row) ? m_itemData[static_cast<std::size_t>(row)] : 0;
}

bool CListViewCtrl::DeleteItem(int row) {
    if (!IsRow(row)) {
        return false;
    }
    removeRow(row);
    m_itemData.erase(m_itemData.begin() + row);
    return true;
}

void CListViewCtrl::DeleteAllItems() {
    setRowCount(0);
    m_itemData.clear();
}

int CListViewCtrl::GetSelectedItem() const {
    int first = -1;
    for (const QModelIndex& index : selectionModel()->selectedIndexes()) {
        if (first < 0 || index.row() < first) {
            first = index.row();
        }
    }
    return first;
}

bool CListViewCtrl::SelectItem(int row) {
    if (row == -1) {
        clearSelection();
        return true;
    }
    if (!IsRow(row) || columnCount() == 0) {
        return false;
    }
    selectionModel()->setCurrentIndex(model()->index(row, 0), QItemSelectionModel::ClearAndSelect |
                                                                  QItemSelectionModel::Rows);
    return true;
}

void CListViewCtrl::AddDoubleClickHandler(std::function<void()> handler) {
    m_doubleClickHandlers.push_back(std::move(handler));
}

void CListViewCtrl::AddRightClickHandler(std::function<void()> handler) {
    m_rightClickHandlers.push_back(std::move(handler));
}

void CListViewCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableWidget::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) {
        ClearSelectionOffTheRows(event->position().toPoint());
        for (const auto& handler : m_doubleClickHandlers) {
            handler();
        }
    }
}

void CListViewCtrl::mousePressEvent(QMouseEvent* event) {
    // The press selects the row under the pointer first, so a handler sees
    // the row that was clicked.
    QTableWidget::mousePressEvent(event);
    if (event->button() == Qt::RightButton) {
        ClearSelectionOffTheRows(event->position().toPoint());
        for (const auto& handler : m_rightClickHandlers) {
            handler();
        }
    }
}

void CListViewCtrl::ClearSelectionOffTheRows(const QPoint& at) {
    // A click on the empty part of a list clears its selection before the
    // click is reported, so a handler sees no row, as the platform does.
    if (!indexAt(at).isValid()) {
        clearSelection();
    }
}
