/*
 * Cuts the text at semicolons and takes each segment as word, dash and translation, refusing the
 * whole text as soon as one segment has no dash or a second one.
 */
#include "update/WBWEasyParser.h"

int WBWEasyParser::minimumPairCount() const
{
    // Zero makes parse skip its check of the pair count.
    return 0;
}

void WBWEasyParser::doParse()
{
    if (isWordNote())
        refuse();
    const QStringView text(m_text);
    const qsizetype size = text.size();
    qsizetype start = 0;
    while (start < size) {
        const qsizetype semicolonPos = text.indexOf(semicolon, start);
        const qsizetype end = semicolonPos < 0 ? size : semicolonPos;
        qsizetype sepPos = -1;
        qsizetype sepSize = 0;
        for (qsizetype i = start; i < end; ++i) {
            if (!isDash(text[i]))
                continue;
            // A second dash would leave it open which one separates the word from its translation.
            if (sepPos >= 0)
                refuse();
            sepPos = i;
            // "--" is one separator: its second hyphen is stepped over, or it would count as a
            // second dash.
            sepSize = text.mid(i).startsWith(doubleDash) ? doubleDash.size() : 1;
            i += sepSize - 1;
        }
        if (sepPos < 0)
            refuse();
        addPair(u";", text.mid(start, sepPos - start), text.mid(sepPos, sepSize),
                text.mid(sepPos + sepSize, end - sepPos - sepSize));
        if (semicolonPos < 0)
            return;
        // After a closing semicolon start equals size, so no empty segment is examined.
        start = semicolonPos + 1;
    }
}
