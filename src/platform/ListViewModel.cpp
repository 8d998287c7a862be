/*
 * Stores the rows and presents them to a Qt view, which may know of fewer rows than are stored.
 * m_nShown marks how many leading rows have been announced, and the Qt overrides stay within it.
 * Changes that shift rows or columns announce the waiting rows first, so that view and storage
 * agree on positions.
 */
#include "platform/ListViewModel.h"

#include "platform/QtText.h"

#include <algorithm>
#include <utility>

void CListViewModel::InsertColumn(int column, std::string heading) {
    ShowAppendedRows();
    beginInsertColumns({}, column, column);
    m_headings.insert(m_headings.begin() + column, std::move(heading));
    // Every row gets a cell for the new column, waiting ones included, because SetCell relies on
    // each row having one cell per heading.
    for (Row& row : m_rows)
        row.cells.insert(row.cells.begin() + column, Cell());
    endInsertColumns();
}

CListViewModel::Row CListViewModel::MakeRow(std::string firstText) const {
    Row row;
    row.cells.resize(m_headings.size());
    // A list without columns has nowhere to keep the text.
    if (!row.cells.empty())
        row.cells[0].text = std::move(firstText);
    return row;
}

void CListViewModel::AppendRow(std::string firstText) {
    m_rows.push_back(MakeRow(std::move(firstText)));
}

void CListViewModel::InsertRow(int row, std::string firstText) {
    ShowAppendedRows();
    beginInsertRows({}, row, row);
    m_rows.insert(m_rows.begin() + row, MakeRow(std::move(firstText)));
    // Set before endInsertRows, since the view may ask for the row count during that call.
    m_nShown = m_rows.size();
    endInsertRows();
}

void CListViewModel::RemoveRow(int row) {
    ShowAppendedRows();
    beginRemoveRows({}, row, row);
    m_rows.erase(m_rows.begin() + row);
    m_nShown = m_rows.size();
    endRemoveRows();
}

void CListViewModel::RemoveAllRows() {
    // A reset makes the view forget its rows, so waiting ones are dropped without ever being
    // announced.
    beginResetModel();
    m_rows.clear();
    m_nShown = 0;
    endResetModel();
}

void CListViewModel::ShowAppendedRows() {
    if (!HasAppendedRows())
        return;
    // With 3 rows shown and 8 stored, this announces rows 3 to 7; both ends are inclusive.
    beginInsertRows({}, static_cast<int>(m_nShown), RowCount() - 1);
    m_nShown = m_rows.size();
    endInsertRows();
}

QString CListViewModel::Text(int row, int column) const {
    const auto& cells = m_rows[static_cast<size_t>(row)].cells;
    if (column < 0 || static_cast<size_t>(column) >= cells.size())
        return {};
    const Cell& cell = cells[static_cast<size_t>(column)];
    return cell.wire ? WireTextToQString(cell.text) : ToQString(cell.text);
}

void CListViewModel::SetText(int row, int column, std::string text) {
    SetCell(row, column, {std::move(text), false});
}

void CListViewModel::SetWireText(int row, int column, std::string_view bytes) {
    SetCell(row, column, {std::string(bytes), true});
}

// The caller must pass an existing row and column, as neither is checked here.
void CListViewModel::SetCell(int row, int column, Cell cell) {
    m_rows[static_cast<size_t>(row)].cells[static_cast<size_t>(column)] = std::move(cell);
    // A waiting row needs no news of a change: the view reads its cells once it is announced.
    if (static_cast<size_t>(row) < m_nShown) {
        const QModelIndex changed = index(row, column);
        emit dataChanged(changed, changed, {Qt::DisplayRole});
    }
}

int CListViewModel::rowCount(const QModelIndex& parent) const {
    // A table has no rows below a cell, so a valid parent gives 0.
    return parent.isValid() ? 0 : static_cast<int>(m_nShown);
}

int CListViewModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount();
}

QVariant CListViewModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() ||
        static_cast<size_t>(index.row()) >= m_nShown || index.column() >= ColumnCount())
        return {};
    return Text(index.row(), index.column());
}

QVariant CListViewModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
        section >= ColumnCount())
        return {};
    return ToQString(Heading(section));
}

Qt::ItemFlags CListViewModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}
