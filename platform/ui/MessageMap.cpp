/*
 * Find searches this table, then each base table in turn, so a derived page's entry wins over its
 * base's, and within a table the first match wins.
 */
#include "platform/ui/MessageMap.h"

namespace ui {

const MessageMapEntry* MessageMap::Find(MessageId message, WParam wParam, LParam lParam) const
{
    for (const MessageMap* map = this; map; map = map->base) {
        for (const MessageMapEntry& entry : map->entries) {
            if (entry.message != message)
                continue;
            // Commands match the control id in wParam's low word and the code in its high word;
            // messages other than these two match on the message alone.
            if (message == WM_COMMAND) {
                if (entry.id == static_cast<int>(LOWORD(wParam)) && entry.code == HIWORD(wParam))
                    return &entry;
            } else if (message == WM_NOTIFY) {
                const auto* header = reinterpret_cast<const NMHDR*>(lParam);
                if (header && entry.id == static_cast<int>(header->idFrom) && entry.code == header->code)
                    return &entry;
            } else {
                return &entry;
            }
        }
    }
    return nullptr;
}

} // namespace ui
