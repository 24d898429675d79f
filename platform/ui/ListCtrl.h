#pragma once

#include "platform/ui/Wnd.h"

#include <string>
#include <vector>

namespace ui {

class ImageList;

// A list control in report view (columns, small icons) or icon view (large
// images with a caption under each). Item indexes are positions in the list.
class ListCtrl : public Wnd {
public:
    int InsertColumn(int column, const std::string& heading, int format = LVCFMT_LEFT, int width = -1);
    // Returns the new item's index, or -1.
    int InsertItem(int index, const std::string& text, int image = -1);
    int GetItemCount() const;
    std::string GetItemText(int item, int subItem) const;
    bool SetItemText(int item, int subItem, const std::string& text);
    int GetItemImage(int item) const;
    bool DeleteItem(int item);
    bool DeleteAllItems();
    // Deletes every selected item in one go, the others keeping their order;
    // returns the deleted items' indexes as they were, ascending. Costs the
    // same whether the selection is one range or many single rows.
    std::vector<int> DeleteSelectedItems();

    // The next item after start (-1: from the top) that has flags
    // (LVNI_SELECTED) or any next item (LVNI_ALL); -1 when none.
    int GetNextItem(int start, int flags) const;
    bool SetItemState(int item, unsigned state, unsigned mask);
    int GetSelectedCount() const;
    bool EnsureVisible(int item, bool partialOK);

    // Returns the image list that was set before.
    ImageList* SetImageList(ImageList* list, int which);
    ImageList* GetImageList(int which) const;

    unsigned SetExtendedStyle(unsigned styles);
    unsigned GetExtendedStyle() const { return m_extendedStyle; }

    bool IsIconView() const;

protected:
    LResult OnControlMessage(MessageId message, WParam wParam, LParam lParam) override;
    void OnAttached() override;

private:
    void ApplyImages();

    ImageList* m_normalImages = nullptr;
    ImageList* m_smallImages = nullptr;
    unsigned m_extendedStyle = 0;
};

} // namespace ui
