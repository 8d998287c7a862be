#pragma once
// The rows of a report list view as plain texts, one pointer-sized value per
// row. Rows may be appended ahead of the view: they are stored at once and
// announced to the view, all together, by ShowAppendedRows(). The texts
// become QStrings only when the view draws or a caller reads them; a wire
// text (bytes from a controller) is shown as WireTextToQString shows it.

#include <QAbstractTableModel>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CListViewModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Every row, announced or not.
    int RowCount() const { return static_cast<int>(m_rows.size()); }
    int ColumnCount() const { return static_cast<int>(m_headings.size()); }
    bool HasAppendedRows() const { return m_nShown < m_rows.size(); }

    void InsertColumn(int column, std::string heading);
    const std::string& Heading(int column) const { return m_headings[static_cast<size_t>(column)]; }

    // Stores a row at the end without telling the view yet.
    void AppendRow(std::string firstText);
    // Inserts a row at any place and tells the view; earlier appended rows
    // are announced first.
    void InsertRow(int row, std::string firstText);
    void RemoveRow(int row);
    void RemoveAllRows();
    void ShowAppendedRows();

    // The cell as the list shows it.
    QString Text(int row, int column) const;
    void SetText(int row, int column, std::string text);
    void SetWireText(int row, int column, std::string_view bytes);
    uintptr_t Data(int row) const { return m_rows[static_cast<size_t>(row)].data; }
    void SetData(int row, uintptr_t value) { m_rows[static_cast<size_t>(row)].data = value; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Cell {
        std::string text;
        bool wire = false; // bytes from the wire rather than local text
    };
    struct Row {
        std::vector<Cell> cells; // one per column
        uintptr_t data = 0;
    };

    Row MakeRow(std::string firstText) const;
    void SetCell(int row, int column, Cell cell);

    std::vector<std::string> m_headings;
    std::vector<Row> m_rows;
    size_t m_nShown = 0; // the first rows, those the view knows of
};
