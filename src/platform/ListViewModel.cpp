#include "platform/ListViewModel.h"

#include "platform/QtText.h"

#include <algorithm>
#include <utility>

namespace {

constexpr size_t kCellHeaderSize = 3;
constexpr size_t kLongestCell = 0xFFFF;

} // namespace

CListViewModel::CellSpan CListViewModel::CellOf(const std::string& cells, int column) {
    size_t at = 0;
    for (int i = 0;; ++i) {
        const auto* header = reinterpret_cast<const uint8_t*>(cells.data() + at);
        const CellSpan span{at, static_cast<size_t>(header[1] << 8 | header[2]), header[0] != 0};
        if (i == column)
            return span;
        at += kCellHeaderSize + span.length;
    }
}

void CListViewModel::AppendCell(std::string& cells, std::string_view text, bool wire) {
    const size_t length = std::min(text.size(), kLongestCell);
    cells.push_back(static_cast<char>(wire ? 1 : 0));
    cells.push_back(static_cast<char>(length >> 8));
    cells.push_back(static_cast<char>(length & 0xFF));
    cells.append(text.substr(0, length));
}

void CListViewModel::InsertColumn(int column, std::string heading) {
    ShowAppendedRows();
    beginInsertColumns({}, column, column);
    const bool atEnd = static_cast<size_t>(column) >= m_headings.size();
    for (Row& row : m_rows) {
        std::string empty;
        AppendCell(empty, {}, false);
        row.cells.insert(atEnd ? row.cells.size() : CellOf(row.cells, column).at, empty);
    }
    m_headings.insert(m_headings.begin() + column, std::move(heading));
    endInsertColumns();
}

CListViewModel::Row CListViewModel::MakeRow(std::string_view firstText) const {
    Row row;
    // A list without columns has nowhere to keep the text.
    for (size_t i = 0; i < m_headings.size(); ++i)
        AppendCell(row.cells, i == 0 ? firstText : std::string_view(), false);
    return row;
}

void CListViewModel::AppendRow(std::string_view firstText) {
    m_rows.push_back(MakeRow(firstText));
}

void CListViewModel::AppendRow(std::span<const ListItemText> cells, uintptr_t data) {
    Row& row = m_rows.emplace_back();
    row.data = data;
    size_t size = 0;
    for (size_t i = 0; i < m_headings.size(); ++i)
        size += kCellHeaderSize + (i < cells.size() ? cells[i].text.size() : 0);
    row.cells.reserve(size);
    for (size_t i = 0; i < m_headings.size(); ++i) {
        if (i < cells.size())
            AppendCell(row.cells, cells[i].text, cells[i].wire);
        else
            AppendCell(row.cells, {}, false);
    }
}

void CListViewModel::InsertRow(int row, std::string_view firstText) {
    ShowAppendedRows();
    beginInsertRows({}, row, row);
    m_rows.insert(m_rows.begin() + row, MakeRow(firstText));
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
    if (column < 0 || column >= ColumnCount())
        return {};
    const std::string& cells = m_rows[static_cast<size_t>(row)].cells;
    const CellSpan cell = CellOf(cells, column);
    const std::string_view text =
        std::string_view(cells).substr(cell.at + kCellHeaderSize, cell.length);
    return cell.wire ? WireTextToQString(text) : ToQString(text);
}

void CListViewModel::SetText(int row, int column, std::string_view text) {
    SetCell(row, column, text, false);
}

void CListViewModel::SetWireText(int row, int column, std::string_view bytes) {
    SetCell(row, column, bytes, true);
}

void CListViewModel::SetCell(int row, int column, std::string_view text, bool wire) {
    std::string& cells = m_rows[static_cast<size_t>(row)].cells;
    const CellSpan old = CellOf(cells, column);
    std::string cell;
    AppendCell(cell, text, wire);
    cells.replace(old.at, kCellHeaderSize + old.length, cell);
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
