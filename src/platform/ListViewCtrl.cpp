#include "platform/ListViewCtrl.h"

#include "platform/ListViewModel.h"
#include "platform/QtText.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPalette>

#include <algorithm>

namespace {

// Posted to the list itself: the appended rows go to the view.
const QEvent::Type kShowAppendedRows = static_cast<QEvent::Type>(QEvent::registerEventType());

} // namespace

CListViewCtrl::CListViewCtrl(QWidget* parent)
    : QTableView(parent), m_model(new CListViewModel(this)) {
    // The selection model exists only once a model is set, and GetSelectedItem and SelectItem use
    // it without a check.
    setModel(m_model);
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
    // The height is read from the font once, here: a font height of 15 pixels gives rows of 19.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setMinimumSectionSize(1);
}

int CListViewCtrl::InsertColumn(int column, const std::string& heading, int width) {
    // With three columns, 7 becomes 3 and -2 becomes 0.
    const int position = std::clamp(column, 0, GetColumnCount());
    m_model->InsertColumn(position, heading);
    // The header has a section to size only after the model has announced the column, so the width
    // comes second. A negative width counts as 0.
    setColumnWidth(position, std::max(width, 0));
    return position;
}

int CListViewCtrl::GetColumnCount() const {
    return m_model->ColumnCount();
}

std::string CListViewCtrl::GetColumnHeading(int column) const {
    return column >= 0 && column < GetColumnCount() ? m_model->Heading(column) : std::string();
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
    // Both colours come from the active group, which this method leaves alone, so switching the
    // option off and on again brings the highlight back. Switched off, the rows stay selected and
    // GetSelectedItem still reports them; they are just drawn like the others.
    const QColor highlight =
        on ? colours.color(QPalette::Active, QPalette::Highlight) : colours.color(QPalette::Base);
    const QColor highlightedText = on ? colours.color(QPalette::Active, QPalette::HighlightedText)
                                      : colours.color(QPalette::Text);
    colours.setColor(QPalette::Inactive, QPalette::Highlight, highlight);
    colours.setColor(QPalette::Inactive, QPalette::HighlightedText, highlightedText);
    setPalette(colours);
}

int CListViewCtrl::InsertItem(int row, const std::string& text) {
    const int position = std::clamp(row, 0, GetItemCount());
    // Only an append inside a batch can be held back, since the rows the view knows must be the
    // first ones without gaps. With 5 rows in a batch, row 9 becomes 5 and is appended, while row
    // 2 goes through InsertRow, which announces the waiting rows first.
    if (position < GetItemCount() || m_nAppendBatches == 0) {
        m_model->InsertRow(position, text);
        return position;
    }
    m_model->AppendRow(text);
    // One waiting event serves all appends made before it is handled, so a thousand rows post it
    // once.
    if (!m_bShowPosted) {
        m_bShowPosted = true;
        QCoreApplication::postEvent(this, new QEvent(kShowAppendedRows));
    }
    return position;
}

int CListViewCtrl::AppendItem(std::span<const ListItemText> cells, uintptr_t value) {
    const int position = GetItemCount();
    m_model->AppendRow(cells, value);
    if (m_nAppendBatches == 0) {
        m_model->ShowAppendedRows();
    } else if (!m_bShowPosted) {
        m_bShowPosted = true;
        QCoreApplication::postEvent(this, new QEvent(kShowAppendedRows));
    }
    return position;
}

int CListViewCtrl::GetItemCount() const {
    // Counts the rows still held back too, so it can exceed the model's rowCount(), which is what
    // the view sees.
    return m_model->RowCount();
}

bool CListViewCtrl::SetItemText(int row, int column, const std::string& text) {
    if (!IsRow(row) || column < 0 || column >= GetColumnCount()) {
        return false;
    }
    m_model->SetText(row, column, text);
    return true;
}

bool CListViewCtrl::SetItemWireText(int row, int column, std::string_view bytes) {
    if (!IsRow(row) || column < 0 || column >= GetColumnCount()) {
        return false;
    }
    m_model->SetWireText(row, column, bytes);
    return true;
}

// Only the row is checked here; the model's Text gives an empty string for a column outside the
// list.
std::string CListViewCtrl::GetItemText(int row, int column) const {
    // Through the widget's text form, as the text the list shows.
    return IsRow(row) ? FromQString(m_model->Text(row, column)) : std::string();
}

bool CListViewCtrl::SetItemData(int row, uintptr_t value) {
    if (!IsRow(row)) {
        return false;
    }
    m_model->SetData(row, value);
    return true;
}

uintptr_t CListViewCtrl::GetItemData(int row) const {
    return IsRow(row) ? m_model->Data(row) : 0;
}

bool CListViewCtrl::DeleteItem(int row) {
    if (!IsRow(row)) {
        return false;
    }
    // The rows below move up by one together with their data, so a caller deleting several rows by
    // position should go from the last to the first.
    m_model->RemoveRow(row);
    return true;
}

void CListViewCtrl::DeleteAllItems() {
    m_model->RemoveAllRows();
}

void CListViewCtrl::ShowAppendedRows() {
    m_model->ShowAppendedRows();
}

CListViewCtrl::CAppendBatch::CAppendBatch(CListViewCtrl* list) : m_list(list) {
    if (m_list != nullptr)
        ++m_list->m_nAppendBatches;
}

// The end of an inner batch also announces what the outer one has appended so far; later appends
// are still held back while the count is above 0.
CListViewCtrl::CAppendBatch::~CAppendBatch() {
    if (m_list == nullptr)
        return;
    --m_list->m_nAppendBatches;
    m_list->ShowAppendedRows();
}

bool CListViewCtrl::event(QEvent* event) {
    if (event->type() == kShowAppendedRows) {
        // Cleared before the rows are shown, so that an append made in reaction to them can post a
        // new event. If the batch has already ended, nothing is waiting and the call below returns
        // at once.
        m_bShowPosted = false;
        ShowAppendedRows();
        return true;
    }
    return QTableView::event(event);
}

// The selected cells come in no promised order, so the smallest row is searched for: cells in rows
// 4, 2 and 7 give 2.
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
    if (!IsRow(row) || GetColumnCount() == 0) {
        return false;
    }
    // The model gives an invalid index for a row the view has not been told of, so waiting rows
    // are announced before the index is made.
    ShowAppendedRows();
    // The Rows flag selects the whole row even when the list selects single cells.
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
    // The base class goes first so that its own selection change is done before the handlers read
    // the selection.
    QTableView::mouseDoubleClickEvent(event);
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
    QTableView::mousePressEvent(event);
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
        // This leaves the current index where it was, but GetSelectedItem reads the selection and
        // so returns -1.
        clearSelection();
    }
}
