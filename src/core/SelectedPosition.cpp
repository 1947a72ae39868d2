/*
 * Prints a position for logs, with the code in quotes and an unknown index as null; the slug is
 * left out.
 */
#include "core/SelectedPosition.h"

QDebug operator<<(QDebug debug, const SelectedPosition &position)
{
    // Gives the caller's stream its own spacing and quoting back on return.
    const QDebugStateSaver saver(debug);
    debug.nospace().noquote() << "SelectedPosition(" << "sectionCode=" << '"' << position.sectionCode() << '"'
                              << ", sectionIndex=";
    if (position.sectionIndex())
        debug << *position.sectionIndex();
    else
        debug << "null";
    debug << ", offset=" << position.offset() << ')';
    return debug;
}
