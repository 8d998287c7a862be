#pragma once
// A list view in report mode: rows of texts under column headings, one
// pointer-sized value per row, grid lines and full-row selection as options.
// Rows are addressed by position from 0; -1 means none.
//
// The rows live in a model of plain texts behind the view. While a
// CAppendBatch lives, rows appended at the end reach the view together when
// it ends or the event loop next runs (or before any other change of the
// rows), so that a burst of appends costs the view one insertion instead of
// one per row; every call here sees them at once.

#include <QPointer>
#include <QTableView>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ListViewModel.h"

class CListViewCtrl : public QTableView {
public:
    explicit CListViewCtrl(QWidget* parent = nullptr);

    // Inserts before the given column (at the end when past it); the width
    // is in pixels. Returns the new column's position.
    int InsertColumn(int column, const std::string& heading, int width);
    int GetColumnCount() const;
    std::string GetColumnHeading(int column) const;
    int GetColumnWidth(int column) const { return columnWidth(column); }

    void SetGridLines(bool on);
    bool HasGridLines() const { return showGrid(); }
    void SetFullRowSelect(bool on);
    bool HasFullRowSelect() const;
    void SetSingleSelection(bool on);
    // The selection keeps its colour when the list does not have the focus.
    void SetShowSelectionAlways(bool on);

    // Inserts a row before the given one (at the end when past it) with the
    // text of its first column; returns the new row's position.
    int InsertItem(int row, const std::string& text);
    // Appends a row with the texts of its first cells and its value in one
    // step, as InsertItem at the end and SetItemText, SetItemWireText and
    // SetItemData would; returns its position.
    int AppendItem(std::span<const ListItemText> cells, uintptr_t value = 0);
    int GetItemCount() const;
    bool SetItemText(int row, int column, const std::string& text);
    // A text from the wire, shown as WireTextToQString shows it; reading it
    // back gives the shown text, not the bytes.
    bool SetItemWireText(int row, int column, std::string_view bytes);
    std::string GetItemText(int row, int column) const; // empty outside the list
    bool SetItemData(int row, uintptr_t value);
    uintptr_t GetItemData(int row) const; // 0 outside the list
    bool DeleteItem(int row);
    void DeleteAllItems();

    // The first selected row, or -1.
    int GetSelectedItem() const;
    // Selects the row alone; -1 clears the selection.
    bool SelectItem(int row);

    // Reported for a click anywhere in the list, on a row or not; a click off
    // the rows clears the selection first.
    void AddDoubleClickHandler(std::function<void()> handler);
    void AddRightClickHandler(std::function<void()> handler);

    // Hands the rows appended since the last time to the view now.
    void ShowAppendedRows();

    // Holds back the view's news of appended rows while it lives; nests.
    class CAppendBatch {
    public:
        explicit CAppendBatch(CListViewCtrl* list);
        ~CAppendBatch();
        CAppendBatch(const CAppendBatch&) = delete;
        CAppendBatch& operator=(const CAppendBatch&) = delete;

    private:
        QPointer<CListViewCtrl> m_list; // the list may go while a handler runs
    };

protected:
    bool event(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool IsRow(int row) const { return row >= 0 && row < GetItemCount(); }
    void ClearSelectionOffTheRows(const QPoint& at);

    CListViewModel* m_model; // owned by the view
    bool m_bShowPosted = false;
    int m_nAppendBatches = 0;
    std::vector<std::function<void()>> m_doubleClickHandlers;
    std::vector<std::function<void()>> m_rightClickHandlers;
};
