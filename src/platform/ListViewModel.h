#pragma once
// The rows of a report list view as plain texts, one pointer-sized value per
// row. Rows may be appended ahead of the view: they are stored at once and
// announced to the view, all together, by ShowAppendedRows(). The texts
// become QStrings only when the view draws or a caller reads them; a wire
// text (bytes from a controller) is shown as WireTextToQString shows it.

#include <QAbstractTableModel>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One cell of a row appended whole: its text, and whether it is bytes from
// the wire rather than local text.
struct ListItemText {
    std::string_view text;
    bool wire = false;
};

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
    void AppendRow(std::string_view firstText);
    // The same with the texts of its first cells and its value, in one step.
    void AppendRow(std::span<const ListItemText> cells, uintptr_t data);
    // Inserts a row at any place and tells the view; earlier appended rows
    // are announced first.
    void InsertRow(int row, std::string_view firstText);
    void RemoveRow(int row);
    void RemoveAllRows();
    void ShowAppendedRows();

    // The cell as the list shows it.
    QString Text(int row, int column) const;
    void SetText(int row, int column, std::string_view text);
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
    // A row's cells one after the other in one text, each as a flag (wire
    // text or not), its length in two bytes and its bytes: a large plant's
    // rows then cost one allocation each, made and freed at once.
    struct Row {
        std::string cells;
        uintptr_t data = 0;
    };
    struct CellSpan {
        size_t at = 0; // of the flag
        size_t length = 0;
        bool wire = false;
    };
    static CellSpan CellOf(const std::string& cells, int column);
    static void AppendCell(std::string& cells, std::string_view text, bool wire);

    Row MakeRow(std::string_view firstText) const;
    void SetCell(int row, int column, std::string_view text, bool wire);

    std::vector<std::string> m_headings;
    std::vector<Row> m_rows;
    size_t m_nShown = 0; // the first rows, those the view knows of
};
