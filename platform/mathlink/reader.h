// The read cursor: what the next item of the current expression is, and moving past it.
// Documents were checked in full on arrival, so these walk them without re-checking.
#pragma once
#include <cstdint>

#include "link_internal.h"

namespace cvx_link {

enum class ItemKind : uint8_t {
    none,  // the current expression is exhausted
    function,
    assoc,
    string,
    symbol,
    binary,
    integer,
    bigInt,
    real,
    bigReal,
    array,
    viewList,     // a List level of an array read element by element
    viewElement,  // one element of such an array
};

struct Item {
    ItemKind kind = ItemKind::none;
    size_t start = 0;    // token byte (doc items)
    size_t inner = 0;    // function: the head; assoc: the first rule; text tokens: the bytes
    uint64_t count = 0;  // arguments, rules, text bytes, or a view list's length
    int64_t ival = 0;    // integer tokens
    double rval = 0;     // machine reals
    uint8_t type = 0;    // view elements: the element type
    const uint8_t* at = nullptr;  // view elements: the element bytes
    ArrayHeader array;            // array items
};

Item peek(MLINK l);
Item peekDoc(const Doc& d, size_t pos);  // a doc item anywhere
const char* kindName(const Item& it);
// End of the doc item that starts at `pos`.
size_t itemEnd(const Doc& d, size_t pos);
// True when the function's head at `head` is the symbol `name` (also System`name); sets
// *after just past the head.
bool headIs(const Doc& d, size_t head, const char* name, size_t* after);
// Moves the cursor past the item it points at.
void skipItem(MLINK l, const Item& it);
// Array views.
void viewEnter(Cursor& c, const ArrayHeader& h);
void viewEnterList(Cursor& c);
// The sub-array a view list stands for, as an array header of its own.
ArrayHeader viewSubarray(const Cursor& c);
int readError(MLINK l, const char* expected, const Item& found);

}  // namespace cvx_link
