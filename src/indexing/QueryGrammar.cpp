// The productions of the query language and the lookahead and error bookkeeping that the parse errors
// are made from. Its shape, and the choice points and expected-token lists, are those of the classic
// generated query parser, so that its error texts read the same.

#include "indexing/QueryCollector.h"
#include "indexing/QueryParseError.h"
#include "indexing/QueryParser.h"

#include "BooleanQuery.h"
#include "PhraseQuery.h"
#include "QueryParserToken.h"
#include "Term.h"
#include "TermQuery.h"
#include "search/ContentType.h"

#include <boost/throw_exception.hpp>

#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {

using Lucene::BooleanClause;
using Lucene::newLucene;

namespace {

using Kinds = QueryParserConstants;

// The result is a one-member set in a 64-bit word, so kind must lie between 0 and 63. Sets are
// joined with | and tested with &, as ParseQuery does to see whether the next token can open
// another clause.
constexpr uint64_t bit(int32_t kind)
{
    return uint64_t(1) << kind;
}

// The kinds each choice point would have accepted, which a parse error lists when the point took its
// default branch at the token where the parse stopped.
constexpr uint64_t choiceKinds[] = {
    bit(Kinds::AND) | bit(Kinds::OR),
    bit(Kinds::AND) | bit(Kinds::OR),
    bit(Kinds::NOT) | bit(Kinds::PLUS) | bit(Kinds::MINUS),
    bit(Kinds::NOT) | bit(Kinds::PLUS) | bit(Kinds::MINUS),
    bit(Kinds::AND) | bit(Kinds::OR) | bit(Kinds::NOT) | bit(Kinds::PLUS) | bit(Kinds::MINUS) | bit(Kinds::LPAREN) |
        bit(Kinds::STAR) | bit(Kinds::QUOTED) | bit(Kinds::TERM) | bit(Kinds::PREFIXTERM) | bit(Kinds::WILDTERM) |
        bit(Kinds::RANGEIN_START) | bit(Kinds::RANGEEX_START) | bit(Kinds::NUMBER),
    bit(Kinds::STAR) | bit(Kinds::TERM),
    bit(Kinds::CARAT),
    bit(Kinds::LPAREN) | bit(Kinds::STAR) | bit(Kinds::QUOTED) | bit(Kinds::TERM) | bit(Kinds::PREFIXTERM) |
        bit(Kinds::WILDTERM) | bit(Kinds::RANGEIN_START) | bit(Kinds::RANGEEX_START) | bit(Kinds::NUMBER),
    bit(Kinds::STAR) | bit(Kinds::TERM) | bit(Kinds::PREFIXTERM) | bit(Kinds::WILDTERM) | bit(Kinds::NUMBER),
    bit(Kinds::FUZZY_SLOP),
    bit(Kinds::FUZZY_SLOP),
    bit(Kinds::CARAT),
    bit(Kinds::RANGEIN_QUOTED) | bit(Kinds::RANGEIN_GOOP),
    bit(Kinds::RANGEIN_TO),
    bit(Kinds::RANGEIN_QUOTED) | bit(Kinds::RANGEIN_GOOP),
    bit(Kinds::CARAT),
    bit(Kinds::RANGEEX_QUOTED) | bit(Kinds::RANGEEX_GOOP),
    bit(Kinds::RANGEEX_TO),
    bit(Kinds::RANGEEX_QUOTED) | bit(Kinds::RANGEEX_GOOP),
    bit(Kinds::CARAT),
    // The two proximity slops are accepted after a phrase too, but error texts have only ever named "~".
    bit(Kinds::FUZZY_SLOP),
    bit(Kinds::CARAT),
    bit(Kinds::STAR) | bit(Kinds::QUOTED) | bit(Kinds::TERM) | bit(Kinds::PREFIXTERM) | bit(Kinds::WILDTERM) |
        bit(Kinds::RANGEIN_START) | bit(Kinds::RANGEEX_START) | bit(Kinds::NUMBER),
};
// A row's position is its choice number, the same one that the productions write to jj_la1 or pass
// to failAt. A row put in the middle would hand every later choice point its neighbour's list, and
// this check notices a changed count but not a changed order.
static_assert(std::size(choiceKinds) == 23);

// Only the kinds up to the last range token can be expected by a choice point.
constexpr int32_t expectableKinds = 34;

// Numbers of the query text are read with "." whatever the user's locale, and a number that cannot be
// represented is no number: the caller keeps its default rather than searching with a wrapped slop or an
// infinite boost.
std::string asciiPrefix(const std::wstring &text)
{
    std::string ascii;
    for (const wchar_t c : text) {
        // wchar_t is signed on some platforms, so negative values are stopped here as well as
        // zero. Text after the first character outside ASCII is dropped, not skipped over: a digit
        // following it is not joined to those before it.
        if (c <= 0 || c >= 0x80)
            break;
        ascii += char(c);
    }
    return ascii;
}

// Reads the longest number at the start and ignores what follows, so "0.8" gives 0.8 and "2x"
// gives 2. An empty text, as a bare "~" leaves after its first character, gives no value.
std::optional<double> readDouble(const std::wstring &text)
{
    const std::string ascii = asciiPrefix(text);
    // from_chars also accepts words such as "inf" and "nan", which this test of the first
    // character keeps out; "-inf" passes it and is caught by the isfinite test below.
    if (ascii.empty() || !((ascii[0] >= '0' && ascii[0] <= '9') || ascii[0] == '.' || ascii[0] == '-'))
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (error != std::errc() || end == ascii.data() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The integer part of a slop such as "2" or "2.5".
std::optional<int32_t> readSlop(const std::wstring &text)
{
    // The limit is tested after each digit, so value is at most 2147483647 before the next one is
    // added and ten times that still fits 64 bits. "2.5" stops at the point and gives 2, ".5" has
    // no leading digit and gives nothing, and "99999999999" passes the limit and gives nothing.
    int64_t value = 0;
    std::size_t digits = 0;
    for (; digits < text.size() && text[digits] >= L'0' && text[digits] <= L'9'; ++digits) {
        value = value * 10 + (text[digits] - L'0');
        if (value > std::numeric_limits<int32_t>::max())
            return std::nullopt;
    }
    if (digits == 0)
        return std::nullopt;
    return int32_t(value);
}

} // namespace

// Starts a new text with the same token manager. The current token becomes an empty one with no
// successor, so the first token asked for is read from the source. The stamps in jj_la1 go to -1
// because jj_gen restarts at 0: a stamp left from the previous text could equal the new count and
// put foreign kinds into an error. The list of lookahead records needs its one head node, which
// jj_save uses without a check.
void QueryParser::ReInit(const boost::shared_ptr<Lucene::QueryParserCharStream> &stream)
{
    token_source->ReInit(stream);
    token = newLucene<Lucene::QueryParserToken>();
    _jj_ntk = -1;
    jj_gen = 0;
    std::fill(std::begin(jj_la1), std::end(jj_la1), -1);
    jj_2_rtns = std::make_shared<JJCalls>();
}

// Does the same resetting for a token manager that the caller has already prepared, which replaces
// the present one.
void QueryParser::ReInit(const boost::shared_ptr<QueryParserTokenManager> &tokenMgr)
{
    token_source = tokenMgr;
    token = newLucene<Lucene::QueryParserToken>();
    _jj_ntk = -1;
    jj_gen = 0;
    std::fill(std::begin(jj_la1), std::end(jj_la1), -1);
    jj_2_rtns = std::make_shared<JJCalls>();
}

boost::shared_ptr<Lucene::QueryParserToken> QueryParser::getNextToken()
{
    // Tokens form a chain through next. One that a lookahead has already read hangs there and must
    // be taken from the chain, as asking the source again would skip it.
    if (token->next)
        token = token->next;
    else
        token = token->next = token_source->getNextToken();
    _jj_ntk = -1;
    ++jj_gen;
    return token;
}

// Peeks index tokens ahead without moving the current one; 0 gives the current token itself.
// Tokens read on the way are linked into the chain, so the parse meets them later.
boost::shared_ptr<Lucene::QueryParserToken> QueryParser::getToken(int32_t index)
{
    boost::shared_ptr<Lucene::QueryParserToken> t = token;
    for (int32_t i = 0; i < index; ++i) {
        if (t->next)
            t = t->next;
        else
            t = t->next = token_source->getNextToken();
    }
    return t;
}

void QueryParser::enable_tracing()
{
}

void QueryParser::disable_tracing()
{
}

// Takes the next token if it is of the given kind, and otherwise throws the parse error. jj_gen
// rises with each token accepted and so names a position in the text: what a choice point or a
// lookahead recorded counts for an error only while it fits the present jj_gen.
boost::shared_ptr<Lucene::QueryParserToken> QueryParser::jj_consume_token(int32_t kind)
{
    const boost::shared_ptr<Lucene::QueryParserToken> oldToken = token;
    if (token->next)
        token = token->next;
    else
        token = token->next = token_source->getNextToken();
    _jj_ntk = -1;
    if (token->kind == kind) {
        ++jj_gen;
        if (++jj_gc > 100) {
            jj_gc = 0;
            // A record holding a token keeps the whole chain after it alive. After more than 100
            // accepted tokens the records whose lookahead has been passed let go of theirs, so a
            // long text does not keep all its tokens in memory.
            for (JJCalls *c = jj_2_rtns.get(); c; c = c->next.get()) {
                if (c->gen < jj_gen)
                    c->first.reset();
            }
        }
        return token;
    }
    // The error is built from the last accepted token, whose next is the offending one. jj_gen has
    // not moved either, so the choice points that took their default branch just before this token
    // still match it.
    token = oldToken;
    jj_kind = kind;
    generateParseException();
    // generateParseException always throws.
    return {};
}

int32_t QueryParser::jj_ntk()
{
    // The token peeked at is linked to the current one, so that jj_consume_token finds it there.
    // The kind is kept in _jj_ntk until a token is taken, which sets it back to -1.
    jj_nt = token->next;
    if (!jj_nt) {
        token->next = jj_nt = token_source->getNextToken();
    }
    return _jj_ntk = jj_nt->kind;
}

// For a choice point that has no branch for the next token. The stamp makes generateParseException
// list the kinds of that point, and asking for kind -1, which no token has, leads straight into
// the error path.
void QueryParser::failAt(int32_t choice)
{
    jj_la1[choice] = jj_gen;
    jj_consume_token(-1);
    boost::throw_exception(Lucene::QueryParserError());
}

namespace {

// Ends a lookahead as soon as it has seen all it was asked to.
struct LookaheadSuccess
{
};

} // namespace

// Steps the lookahead one token on and returns true when the kind does not fit, the reverse of
// what a reader may expect. jj_lastpos is the furthest token reached, and jj_la counts down only
// when the scan goes beyond it, so a second alternative tried from the start does not use up the
// allowance again.
bool QueryParser::jj_scan_token(int32_t kind)
{
    if (jj_scanpos == jj_lastpos) {
        --jj_la;
        if (!jj_scanpos->next)
            jj_lastpos = jj_scanpos = jj_scanpos->next = token_source->getNextToken();
        else
            jj_lastpos = jj_scanpos = jj_scanpos->next;
    } else {
        jj_scanpos = jj_scanpos->next;
    }
    // During the replay for an error, the distance from the current token is the place of this
    // kind in the expected sequence: 1 for the token right after it. A position that the chain
    // from the current token does not reach is left out.
    if (jj_rescan) {
        int32_t i = 0;
        boost::shared_ptr<Lucene::QueryParserToken> tok = token;
        while (tok && tok != jj_scanpos) {
            ++i;
            tok = tok->next;
        }
        if (tok)
            jj_add_error_token(kind, i);
    }
    if (jj_scanpos->kind != kind)
        return true;
    // With an allowance of 2, "title:" brings jj_la to 1 at the word and to 0 at the colon, where
    // the scan ends in success. For "foo bar" it is 0 at "bar" too, but the kind does not fit, so
    // the function has already returned true.
    if (jj_la == 0 && jj_scanpos == jj_lastpos)
        throw LookaheadSuccess();
    return false;
}

// TERM ":"
bool QueryParser::jj_3R_2()
{
    return jj_scan_token(TERM) || jj_scan_token(COLON);
}

// "*" ":"
bool QueryParser::jj_3R_3()
{
    return jj_scan_token(STAR) || jj_scan_token(COLON);
}

// True when neither form of a field prefix follows.
bool QueryParser::jj_3_1()
{
    const boost::shared_ptr<Lucene::QueryParserToken> xsp = jj_scanpos;
    if (jj_3R_2()) {
        // The first form may have moved the scan on by a token, and the second has to start from
        // the same place.
        jj_scanpos = xsp;
        if (jj_3R_3())
            return true;
    }
    return false;
}

// Tells whether a field prefix lies within the next xla tokens, without consuming any. The scan is
// recorded on every way out, also when reading a token throws, so that an error at this place can
// replay it.
bool QueryParser::jj_2_1(int32_t xla)
{
    jj_la = xla;
    jj_lastpos = jj_scanpos = token;
    bool matched = false;
    try {
        matched = !jj_3_1();
    } catch (const LookaheadSuccess &) {
        matched = true;
    } catch (...) {
        jj_save(xla);
        throw;
    }
    jj_save(xla);
    return matched;
}

void QueryParser::jj_save(int32_t xla)
{
    JJCalls *p = jj_2_rtns.get();
    // Looks for a record whose lookahead the parse has already passed and uses it again, adding a
    // node only when all are still in force. The new gen is the present count plus the tokens
    // looked at: at jj_gen 5, a scan that used both of its 2 tokens gets 7 and stays in force
    // until two more tokens are accepted.
    while (p->gen > jj_gen) {
        if (!p->next) {
            p->next = std::make_shared<JJCalls>();
            p = p->next.get();
            break;
        }
        p = p->next.get();
    }
    p->gen = jj_gen + xla - jj_la;
    p->first = token;
    p->arg = xla;
}

// Collects the kinds that would have been accepted where the parse stopped: the one demanded, if
// there was one, and those of each choice point stamped with the present jj_gen. For "a)" the
// demanded end of text is joined by "~", "^" and all that may start a further clause, because
// those points took their defaults after "a"; the stamp made before "a" is older and is passed
// over.
void QueryParser::generateParseException()
{
    jj_expentries.clear();
    bool la1tokens[expectableKinds] = {};
    if (jj_kind >= 0 && jj_kind < expectableKinds)
        la1tokens[jj_kind] = true;
    jj_kind = -1;
    for (int32_t i = 0; i < choicePointCount; ++i) {
        if (jj_la1[i] != jj_gen)
            continue;
        for (int32_t kind = 0; kind < expectableKinds; ++kind) {
            if (choiceKinds[i] & bit(kind))
                la1tokens[kind] = true;
        }
    }
    for (int32_t kind = 0; kind < expectableKinds; ++kind) {
        if (!la1tokens[kind])
            continue;
        auto sequence = Lucene::Collection<int32_t>::newInstance();
        sequence.add(kind);
        jj_expentries.add(sequence);
    }
    jj_endpos = 0;
    jj_rescan_token();
    // Position 0 never continues a sequence, so this call closes the last one the replay was still
    // gathering.
    jj_add_error_token(0, 0);
    boost::throw_exception(
        Lucene::QueryParserError(QueryParseError::parseError(token, jj_expentries, tokenImage)));
}

void QueryParser::jj_rescan_token()
{
    jj_rescan = true;
    for (JJCalls *p = jj_2_rtns.get(); p; p = p->next.get()) {
        // Only lookaheads that reach beyond the present position matter. The scan starts again
        // from the token where it first began, with the same allowance.
        if (p->gen <= jj_gen || !p->first)
            continue;
        jj_la = p->arg;
        jj_lastpos = jj_scanpos = p->first;
        try {
            jj_3_1();
        } catch (const LookaheadSuccess &) {
        }
    }
    jj_rescan = false;
}

// A sequence the replay saw is added only when the list holds it already, so the replay can repeat an
// entry but never bring a new one; the error texts have always read this way.
void QueryParser::jj_add_error_token(int32_t kind, int32_t pos)
{
    if (pos >= 100)
        return;
    // A position one past the gathered sequence extends it; another one closes it and starts anew.
    // Kinds at positions 1, 2 and then 1 again thus give a finished sequence of two, after which
    // the third kind overwrites the first place. The limit of 100 above bounds the writes to
    // jj_lasttokens.
    if (pos == jj_endpos + 1) {
        jj_lasttokens[jj_endpos++] = kind;
    } else if (jj_endpos != 0) {
        auto sequence = Lucene::Collection<int32_t>::newInstance(jj_lasttokens, jj_lasttokens + jj_endpos);
        bool exists = false;
        for (const Lucene::Collection<int32_t> &entry : jj_expentries) {
            if (entry.size() == sequence.size() && std::equal(entry.begin(), entry.end(), sequence.begin())) {
                exists = true;
                break;
            }
        }
        if (exists)
            jj_expentries.add(sequence);
        if (pos != 0)
            jj_lasttokens[(jj_endpos = pos) - 1] = kind;
    }
}

boost::shared_ptr<Lucene::Query> QueryParser::TopLevelQuery(const std::wstring &field)
{
    boost::shared_ptr<Lucene::Query> q = ParseQuery(field);
    // ParseQuery stops quietly at a token that cannot open a clause. Demanding the end here turns
    // leftover text, such as the bracket in "a)", into an error.
    jj_consume_token(_EOF);
    return q;
}

int32_t QueryParser::Conjunction()
{
    switch (nextKind()) {
    case AND:
        jj_consume_token(AND);
        return CONJ_AND;
    case OR:
        jj_consume_token(OR);
        return CONJ_OR;
    default:
        jj_la1[1] = jj_gen;
        return CONJ_NONE;
    }
}

int32_t QueryParser::Modifiers()
{
    switch (nextKind()) {
    case PLUS:
        jj_consume_token(PLUS);
        return MOD_REQ;
    case MINUS:
        jj_consume_token(MINUS);
        return MOD_NOT;
    case NOT:
        jj_consume_token(NOT);
        return MOD_NOT;
    default:
        jj_la1[3] = jj_gen;
        return MOD_NONE;
    }
}

// Parses clauses until a token comes that cannot start one, such as a closing bracket or the end.
// It calls itself through ParseClause for each group, so everything below, the widening included,
// happens per group as well as for the whole text.
boost::shared_ptr<Lucene::Query> QueryParser::ParseQuery(const std::wstring &field)
{
    Clauses clauses = Clauses::newInstance();
    boost::shared_ptr<Lucene::Query> firstQuery;
    int32_t mods = Modifiers();
    boost::shared_ptr<Lucene::Query> q = ParseClause(field);
    addClause(clauses, CONJ_NONE, mods, q);
    if (mods == MOD_NONE)
        firstQuery = q;

    for (;;) {
        if (!(choiceKinds[4] & bit(nextKind()))) {
            jj_la1[4] = jj_gen;
            break;
        }
        const int32_t conj = Conjunction();
        mods = Modifiers();
        q = ParseClause(field);
        addClause(clauses, conj, mods, q);
    }

    // A single clause without a modifier is returned as it is, with no boolean query around it.
    // "-a" does not qualify, because its modifier would be lost.
    if (clauses.size() == 1 && firstQuery)
        return firstQuery;

    boost::shared_ptr<Lucene::Query> result = getBooleanQuery(clauses);
    if (const auto booleanResult = boost::dynamic_pointer_cast<Lucene::BooleanQuery>(result)) {
        // The query is reported before widen wraps it, so the collector gets the boolean query of
        // the typed clauses and not the one with the added phrases.
        if (queryCollector)
            queryCollector->addQuery(booleanResult);
        if (lessDistancePriority)
            result = widen(booleanResult, clauses);
    }
    return result;
}

// The field is a copy for this clause and is handed down to a group: in "title:(a body:b) c" the
// word a is looked up in title, b in body, and c in the default field again.
boost::shared_ptr<Lucene::Query> QueryParser::ParseClause(const std::wstring &defaultField)
{
    std::wstring field = defaultField;
    // A word may be a term or the name of a field, and only a colon after it tells which, so two
    // tokens are looked at before either is consumed.
    if (jj_2_1(2)) {
        switch (nextKind()) {
        case TERM: {
            const boost::shared_ptr<Lucene::QueryParserToken> fieldToken = jj_consume_token(TERM);
            jj_consume_token(COLON);
            field = discardEscapeChar(fieldToken->image);
            break;
        }
        case STAR:
            jj_consume_token(STAR);
            jj_consume_token(COLON);
            field = L"*";
            break;
        default:
            failAt(5);
        }
    }

    boost::shared_ptr<Lucene::Query> q;
    boost::shared_ptr<Lucene::QueryParserToken> boostToken;
    switch (nextKind()) {
    case STAR:
    case QUOTED:
    case TERM:
    case PREFIXTERM:
    case WILDTERM:
    case RANGEIN_START:
    case RANGEEX_START:
    case NUMBER:
        q = ParseTerm(field);
        break;
    case LPAREN:
        // Each group is a level of recursion here and in everything that walks the query later.
        if (m_groupDepth == maxGroupNesting) {
            boost::throw_exception(Lucene::QueryParserError(L"too many nested groups (more than " +
                                                            std::to_wstring(maxGroupNesting) + L")"));
        }
        jj_consume_token(LPAREN);
        ++m_groupDepth;
        q = ParseQuery(field);
        --m_groupDepth;
        jj_consume_token(RPAREN);
        if (nextKind() == CARAT) {
            jj_consume_token(CARAT);
            boostToken = jj_consume_token(NUMBER);
        } else {
            jj_la1[6] = jj_gen;
        }
        break;
    default:
        failAt(7);
    }
    // The query is null when the clause produced none. A boost that cannot be represented leaves
    // the group's query with the boost it has.
    if (boostToken && q) {
        if (const std::optional<double> value = readDouble(boostToken->image))
            q->setBoost(*value);
    }
    return q;
}

boost::shared_ptr<Lucene::Query> QueryParser::ParseTerm(const std::wstring &field)
{
    boost::shared_ptr<Lucene::QueryParserToken> term;
    boost::shared_ptr<Lucene::QueryParserToken> boostToken;
    boost::shared_ptr<Lucene::QueryParserToken> slop;
    boost::shared_ptr<Lucene::Query> q;

    // Reads "^" and a number if they follow, and otherwise stamps the given choice point. The
    // number is kept in boostToken and applied at the end, once the query exists.
    const auto optionalBoost = [&](int32_t choice) {
        if (nextKind() == CARAT) {
            jj_consume_token(CARAT);
            boostToken = jj_consume_token(NUMBER);
            return true;
        }
        jj_la1[choice] = jj_gen;
        return false;
    };

    switch (nextKind()) {
    case STAR:
    case TERM:
    case PREFIXTERM:
    case WILDTERM:
    case NUMBER: {
        bool prefix = false;
        bool wildcard = false;
        bool fuzzy = false;
        switch (nextKind()) {
        case TERM:
            term = jj_consume_token(TERM);
            break;
        case STAR:
            term = jj_consume_token(STAR);
            wildcard = true;
            break;
        case PREFIXTERM:
            term = jj_consume_token(PREFIXTERM);
            prefix = true;
            break;
        case WILDTERM:
            term = jj_consume_token(WILDTERM);
            wildcard = true;
            break;
        case NUMBER:
            term = jj_consume_token(NUMBER);
            break;
        default:
            failAt(8);
        }
        if (nextKind() == FUZZY_SLOP) {
            slop = jj_consume_token(FUZZY_SLOP);
            fuzzy = true;
        } else {
            jj_la1[9] = jj_gen;
        }
        // The "~" may stand before or after the boost: "roam~0.8^2" and "roam^2~0.8" give the same
        // query. When both places have one, the later replaces the earlier.
        if (optionalBoost(11)) {
            if (nextKind() == FUZZY_SLOP) {
                slop = jj_consume_token(FUZZY_SLOP);
                fuzzy = true;
            } else {
                jj_la1[10] = jj_gen;
            }
        }

        const std::wstring text = discardEscapeChar(term->image);
        // Wildcard and prefix are tested before fuzzy, so a "~" after such a term is accepted by
        // the grammar but does not change the query.
        if (wildcard) {
            q = getWildcardQuery(field, text);
        } else if (prefix) {
            // The closing star is cut from the raw image before the escapes are removed, so it is
            // the operator that goes and not a character of the word.
            const std::wstring stem = discardEscapeChar(term->image.substr(0, term->image.size() - 1));
            q = useAnalyzedPrefixQuery ? getAnalyzedPrefixQuery(field, stem) : getPrefixQuery(field, stem);
        } else if (fuzzy) {
            // A bare "~" has no number and takes fuzzyMinSim. The range test covers either source:
            // "~0.7" passes and "~2" is an error.
            const double similarity = readDouble(slop->image.substr(1)).value_or(fuzzyMinSim);
            if (similarity < 0.0 || similarity > 1.0) {
                boost::throw_exception(
                    Lucene::QueryParserError(L"Minimum similarity for a FuzzyQuery has to be between 0.0 and 1.0"));
            }
            q = getFuzzyQuery(field, text, similarity);
        } else {
            // With useAnalyzedPrefixQuery set, a plain word goes the same way as one with a star,
            // so "gar" and "gar*" lead to the same call.
            q = useAnalyzedPrefixQuery ? getAnalyzedPrefixQuery(field, text) : getFieldQuery(field, text);
        }
        break;
    }
    case RANGEIN_START:
    case RANGEEX_START: {
        const bool inclusive = nextKind() == RANGEIN_START;
        // The four choice points of a range lie in a row: lower bound, TO, upper bound, boost.
        // They are 12 to 15 for the inclusive form and 16 to 19 for the exclusive one, which lets
        // one body serve both.
        const int32_t firstChoice = inclusive ? 12 : 16;
        const int32_t goop = inclusive ? RANGEIN_GOOP : RANGEEX_GOOP;
        const int32_t quoted = inclusive ? RANGEIN_QUOTED : RANGEEX_QUOTED;
        jj_consume_token(inclusive ? RANGEIN_START : RANGEEX_START);
        const auto bound = [&](int32_t choice) {
            const int32_t kind = nextKind();
            if (kind != goop && kind != quoted)
                failAt(choice);
            boost::shared_ptr<Lucene::QueryParserToken> t = jj_consume_token(kind);
            if (kind == quoted)
                t->image = t->image.substr(1, t->image.size() - 2);
            return discardEscapeChar(t->image);
        };
        const std::wstring lower = bound(firstChoice);
        // The word TO may be left out: its absence is only stamped for a later error, and the
        // upper bound is read next.
        if (nextKind() == (inclusive ? RANGEIN_TO : RANGEEX_TO))
            jj_consume_token(inclusive ? RANGEIN_TO : RANGEEX_TO);
        else
            jj_la1[firstChoice + 1] = jj_gen;
        const std::wstring upper = bound(firstChoice + 2);
        jj_consume_token(inclusive ? RANGEIN_END : RANGEEX_END);
        optionalBoost(firstChoice + 3);
        q = getRangeQuery(field, lower, upper, inclusive);
        break;
    }
    case QUOTED: {
        term = jj_consume_token(QUOTED);
        const int32_t slopKind = nextKind();
        if (slopKind == FUZZY_SLOP || slopKind == FUZZY_SLOP2 || slopKind == CLEAR_SLOP)
            slop = jj_consume_token(slopKind);
        else
            jj_la1[20] = jj_gen;
        optionalBoost(21);

        const std::wstring text = discardEscapeChar(term->image.substr(1, term->image.size() - 2));
        // The first character of the slop token is its mark. "~2.7" gives 2, while a bare "~" or a
        // number too large for 32 bits gives phraseSlop.
        const int32_t s = slop ? readSlop(slop->image.substr(1)).value_or(phraseSlop) : phraseSlop;
        if (!slop) {
            // A phrase without a slop is meant as typed: the exact-match variant of the field.
            ContentType type(field);
            type.setExactMatch(true);
            q = getFieldQuery(type.toString(), text, phraseSlop);
        } else if (slop->kind == FUZZY_SLOP) {
            q = getFieldQuery(field, text, s);
        } else {
            // Both proximity slops end here and differ only in the last argument, which is true
            // for CLEAR_SLOP.
            q = getSpanNearQuery(field, text, s, slop->kind == CLEAR_SLOP);
        }
        break;
    }
    default:
        failAt(22);
    }

    if (boostToken && q)
        q->setBoost(readDouble(boostToken->image).value_or(1.0));
    if (q)
        countClauses(1);
    return q;
}

// Documents whose words stand closer rank higher: optional phrases of all the query's words, from adjacent
// to a hundred positions apart, beside the query as it was.
boost::shared_ptr<Lucene::Query> QueryParser::widen(const boost::shared_ptr<Lucene::BooleanQuery> &result,
                                                    Clauses clauses)
{
    const auto termOf = [](const boost::shared_ptr<Lucene::Query> &query) -> boost::shared_ptr<Lucene::Term> {
        const auto termQuery = boost::dynamic_pointer_cast<Lucene::TermQuery>(query);
        return termQuery ? termQuery->getTerm() : boost::shared_ptr<Lucene::Term>();
    };

    // Words are grouped by field because a PhraseQuery takes terms of one field only. Within a
    // field they keep the order of the clauses, which becomes their position in the phrase.
    std::map<std::wstring, std::vector<boost::shared_ptr<Lucene::Term>>> termsByField;
    std::size_t termCount = 0;
    const auto gather = [&](const boost::shared_ptr<Lucene::Term> &term) {
        termsByField[term->field()].push_back(term);
        ++termCount;
    };
    for (const boost::shared_ptr<BooleanClause> &clause : clauses) {
        // The phrases would need the excluded word and so bring back the very documents it excludes.
        if (clause->isProhibited())
            return result;
        const boost::shared_ptr<Lucene::Query> query = clause->getQuery();
        if (const boost::shared_ptr<Lucene::Term> term = termOf(query)) {
            gather(term);
            continue;
        }
        // A nested boolean query is taken apart only if all its clauses are plain terms and none
        // is prohibited. A group that was itself widened holds phrases, so the query around it
        // stays as it is.
        const auto nested = boost::dynamic_pointer_cast<Lucene::BooleanQuery>(query);
        if (!nested)
            return result;
        for (const boost::shared_ptr<BooleanClause> &inner : nested->getClauses()) {
            const boost::shared_ptr<Lucene::Term> term = termOf(inner->getQuery());
            if (!term || inner->isProhibited())
                return result;
            gather(term);
        }
    }

    // Phrases of many words, or of common words only, cost more to rank than the ranking is worth: six
    // phrases of two of the most frequent words take seconds on a large index.
    if (termCount > std::size_t(maxProximityWords))
        return result;
    for (const auto &[fieldName, terms] : termsByField) {
        std::vector<std::wstring> words;
        for (const boost::shared_ptr<Lucene::Term> &term : terms)
            words.push_back(term->text());
        if (allCommon(fieldName, words))
            return result;
    }

    // A Collection is a handle to shared storage, so this empties the list of ParseQuery too. That
    // is harmless only because result was built before and ParseQuery does not read the list
    // again.
    clauses.clear();
    // The steps add up: two words next to each other match all six phrases, two words in order
    // with three others between them match the slops 4, 10 and 100, and words further apart than
    // the last slop count through the original query alone.
    for (const int32_t slop : {0, 1, 2, 4, 10, 100}) {
        Clauses perField = Clauses::newInstance();
        for (const auto &[fieldName, terms] : termsByField) {
            auto phrase = newLucene<Lucene::PhraseQuery>();
            phrase->setSlop(slop);
            for (std::size_t i = 0; i < terms.size(); ++i)
                phrase->add(terms[i], int32_t(i));
            // With several fields, the phrase of each must match for a step to count, so they are
            // joined as required clauses. A single field needs no such wrapper and its phrase is
            // added directly.
            perField.add(newLucene<BooleanClause>(phrase, BooleanClause::MUST));
        }
        if (perField.size() == 1)
            addClause(clauses, CONJ_OR, MOD_NONE, perField[0]->getQuery());
        else
            addClause(clauses, CONJ_OR, MOD_NONE, getBooleanQuery(perField));
    }
    // The query as it was joins as one more alternative, so a document that matches none of the
    // phrases is still found.
    addClause(clauses, CONJ_OR, MOD_NONE, result);
    return getBooleanQuery(clauses);
}

} // namespace kestrova
