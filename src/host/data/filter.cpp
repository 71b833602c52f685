/*
 * Compiles filter, order and SELECT texts into pieces of SQL for SQLite or PostgreSQL. tokenize()
 * cuts the text into tokens, and Parser walks them by recursive descent, keeping the position, the
 * next parameter number and the parameters gathered so far. Names resolve through the dictionary
 * and must belong to the view; literals do not enter the SQL but leave as bound parameters, in the
 * order of their placeholders. The three entry points share the parser, differ in grammar and
 * refuse leftover text with a DataError.
 */
#include "vartu/host/filter.h"

#include <cctype>
#include <optional>

#include "sqlgen.h"
#include "vartu/host/data.h"

namespace vartu::host {

namespace {

enum class Tok { Name, Text, Number, Op, LParen, RParen, Comma, Star, Minus, End };

struct Token {
  Tok kind;
  std::string text;  // name as written, unescaped literal, number, operator
  size_t pos;
};

bool nameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '.';
}

// `word` must be in capitals, as only the token is raised. A quoted 'AND' is Tok::Text and so
// never a keyword.
bool keyword(const Token& t, std::string_view word) {
  if (t.kind != Tok::Name || t.text.size() != word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(t.text[i])) != word[i]) return false;
  return true;
}

// Which text is being read: its refusals name it.
enum class Text { Filter, Order, Statement };

// Nesting of parentheses and NOT deeper than this is refused before the
// recursive descent can exhaust the thread's stack (SQLite's own expression
// limit is 1000).
constexpr int kMaxDepth = 1000;

// A statement's refusal shows in the runtime's stop message as error text,
// the report's own words and the detail, so the detail travels apart; a
// filter's or an order's is shown whole. Either way the detail shows once.
[[noreturn]] void refuse(Text text, const std::string& detail) {
  switch (text) {
    case Text::Statement: throw DataError("Sentencia SQL no permitida", detail);
    case Text::Order: throw DataError("Orden no válido: " + detail, {});
    case Text::Filter: break;
  }
  throw DataError("Filtro no válido: " + detail, {});
}

std::vector<Token> tokenize(std::string_view s, Text text) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    size_t start = i;
    // A doubled quote stands for one: 'a''b' gives a'b. Positions in messages count from 1, hence
    // start + 1.
    if (c == '\'') {
      std::string v;
      ++i;
      for (;;) {
        if (i >= s.size()) refuse(text, "literal sin cerrar en la posición " + std::to_string(start + 1));
        if (s[i] == '\'') {
          if (i + 1 < s.size() && s[i + 1] == '\'') {
            v.push_back('\'');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        v.push_back(s[i++]);
      }
      out.push_back({Tok::Text, std::move(v), start});
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.')) ++i;
      // Refuses 12abc instead of splitting it into a number and a name. Repeated dots pass, so
      // 1.2.3 is one Number token, read as a number only if it meets a numeric field.
      if (i < s.size() && nameChar(s[i])) refuse(text, "número mal escrito en la posición " + std::to_string(start + 1));
      out.push_back({Tok::Number, std::string(s.substr(start, i - start)), start});
    } else if (nameChar(c)) {
      while (i < s.size() && nameChar(s[i])) ++i;
      out.push_back({Tok::Name, std::string(s.substr(start, i - start)), start});
    } else if (c == '<' || c == '>' || c == '=') {
      ++i;
      // Takes the second sign of <>, <= and >=. A pair such as == becomes two tokens, and the
      // parser refuses the second.
      if (i < s.size() && ((c == '<' && (s[i] == '>' || s[i] == '=')) || (c == '>' && s[i] == '='))) ++i;
      out.push_back({Tok::Op, std::string(s.substr(start, i - start)), start});
    } else if (c == '(') {
      out.push_back({Tok::LParen, "(", i++});
    } else if (c == ')') {
      out.push_back({Tok::RParen, ")", i++});
    } else if (c == ',') {
      out.push_back({Tok::Comma, ",", i++});
    } else if (c == '*') {
      out.push_back({Tok::Star, "*", i++});
    } else if (c == '-') {
      out.push_back({Tok::Minus, "-", i++});
    } else {
      refuse(text, std::string("carácter no permitido '") + c + "' en la posición " + std::to_string(start + 1));
    }
  }
  // The parser checks a token's kind before moving past it, so this last token keeps peek() within
  // the list.
  out.push_back({Tok::End, "", s.size()});
  return out;
}

// An operand as the generated SQL reads it, with the type a literal compared
// with it is converted to.
struct Operand {
  std::string sql;
  std::optional<TypeSpec> type;  // set for fields
  bool isLiteral = false;
  bool quoted = false;
  std::string literal;
};

class Parser {
 public:
  // `view` is kept by reference and must outlive the parser. Numbering starts at firstParam, so
  // the condition can join SQL that already has parameters before it.
  Parser(std::vector<Token> toks, const ViewTables& view, SqlDialect d, int firstParam, Text text)
      : t_(std::move(toks)), view_(view), d_(d), next_(firstParam), text_(text) {}

  // Moves the parameters out, so it serves once per parser. It stops at the first token that
  // cannot continue the condition, such as ORDER, and the caller judges what follows.
  SqlCondition condition() {
    SqlCondition c;
    c.sql = orExpr();
    c.params = std::move(params_);
    return c;
  }

  const Token& peek() const { return t_[p_]; }
  const Token& take() { return t_[p_++]; }
  bool atEnd() const { return t_[p_].kind == Tok::End; }
  [[noreturn]] void fail(const std::string& what) const {
    const Token& t = peek();
    std::string at = t.kind == Tok::End ? "al final" : "en la posición " + std::to_string(t.pos + 1);
    refuse(text_, what + " " + at);
  }
  void expectKeyword(std::string_view w) {
    if (!keyword(peek(), w)) fail("se esperaba " + std::string(w));
    ++p_;
  }

  // Filters and orders write TABLE:FIELD; a statement writes a bare column or TABLE.COLUMN, with
  // the prefix or the SQL name, which is turned into the same dictionary name. Either way a field
  // outside the view is refused, so a field returned also proves that view_ is not empty, which
  // operand() needs for front().
  FieldRef field(const Token& t) const {
    std::string_view name = t.text;
    FieldRef f{};
    if (text_ != Text::Statement) {
      if (name.find(':') == std::string_view::npos || name.find('.') != std::string_view::npos ||
          !findField(name, &f))
        refuse(text_, "campo desconocido " + t.text);
    } else {
      const TableDef& td = table(view_.front());
      std::string_view col = name;
      if (name.find(':') != std::string_view::npos) refuse(Text::Statement, "columna mal escrita " + t.text);
      if (size_t dot = name.find('.'); dot != std::string_view::npos) {
        std::string_view qual = name.substr(0, dot);
        const TableDef* q = findTable(qual);
        bool same = q == &td || upper(qual) == upper(td.sqlName);
        if (!same) refuse(Text::Statement, "tabla no permitida " + std::string(qual));
        col = name.substr(dot + 1);
      }
      if (!findField(td.prefix + ":" + std::string(col), &f)) refuse(Text::Statement, "columna desconocida " + t.text);
    }
    for (TableId id : view_)
      if (id == f.table) return f;
    refuse(text_, "campo fuera de la vista " + t.text);
  }

 private:
  // AND binds tighter because each side of an OR is a whole andExpr(). SQL ranks them the same
  // way, so the output needs no added parentheses.
  std::string orExpr() {
    std::string s = andExpr();
    while (keyword(peek(), "OR")) {
      ++p_;
      s += " OR " + andExpr();
    }
    return s;
  }
  std::string andExpr() {
    std::string s = notExpr();
    while (keyword(peek(), "AND")) {
      ++p_;
      s += " AND " + notExpr();
    }
    return s;
  }
  // NOT covers just the next comparison or group: NOT A = 1 AND B = 2 negates the first comparison
  // alone. depth_ rises on entry and falls on exit, so it counts the levels open at once, not
  // their total; the 1001st open level is refused.
  std::string notExpr() {
    if (keyword(peek(), "NOT") || peek().kind == Tok::LParen) {
      if (depth_ >= kMaxDepth)
        fail("más de " + std::to_string(kMaxDepth) + " niveles de paréntesis o NOT");
      ++depth_;
      std::string s;
      if (keyword(peek(), "NOT")) {
        ++p_;
        s = "NOT " + notExpr();
      } else {
        // A parenthesis opens either a group of conditions or nothing else:
        // operands are never parenthesised in the texts the windows build.
        ++p_;
        std::string inner = orExpr();
        if (peek().kind != Tok::RParen) fail("se esperaba )");
        ++p_;
        s = "(" + inner + ")";
      }
      --depth_;
      return s;
    }
    return comparison();
  }

  // A literal comes back unbound, because its type is that of the other side, which may not have
  // been read yet.
  Operand operand() {
    const Token& t = peek();
    Operand o;
    if (t.kind == Tok::Text) {
      o.isLiteral = true;
      o.quoted = true;
      o.literal = take().text;
      return o;
    }
    if (t.kind == Tok::Minus || t.kind == Tok::Number) {
      std::string v;
      if (t.kind == Tok::Minus) {
        ++p_;
        v = "-";
        if (peek().kind != Tok::Number) fail("se esperaba un número");
      }
      v += take().text;
      o.isLiteral = true;
      o.literal = v;
      return o;
    }
    if (keyword(t, "UPPER") || keyword(t, "LOWER")) {
      std::string fn = upper(take().text);
      if (peek().kind != Tok::LParen) fail("se esperaba (");
      ++p_;
      if (peek().kind != Tok::Name || isReserved(peek())) fail("se esperaba un campo");
      FieldRef f = field(take());
      if (peek().kind != Tok::RParen) fail("se esperaba )");
      ++p_;
      o.sql = fn + "(" + sqlgen::columnRead(view_.front(), f, d_) + ")";
      // The result counts as CSTRING whatever the field's type, so a literal compared with it is
      // bound as text without trailing blanks.
      o.type = TypeSpec{VarType::CString, 0, 0};
      return o;
    }
    if (t.kind == Tok::Name && !isReserved(t)) {
      FieldRef f = field(take());
      o.sql = sqlgen::columnRead(view_.front(), f, d_);
      o.type = f.def().typeSpec;
      return o;
    }
    fail("se esperaba un campo o un valor");
  }

  // Keeps these words from being read as fields in a condition. Only the bare word matches, so a
  // qualified name ending in ORDER can still be a column.
  static bool isReserved(const Token& t) {
    for (auto w : {"AND", "OR", "NOT", "LIKE", "UPPER", "LOWER", "SELECT", "FROM", "WHERE", "ORDER", "BY",
                   "UNION", "ASC", "DESC"})
      if (keyword(t, w)) return true;
    return false;
  }

  // Converts a literal to the type it is compared with, stores it and returns its placeholder;
  // storing and numbering go together so that the two stay in step. A LIKE pattern is left
  // untouched, since trimming, padding or cutting it would change what it matches. Against a
  // numeric field a quoted number is accepted: ' 12 ' binds 12, blanks alone bind 0 and other text
  // is refused.
  std::string bind(const Operand& lit, const TypeSpec& type, bool like) {
    Value v;
    if (isText(type.type)) {
      v = Value::ofText(lit.literal);
      // Trailing blanks of a CSTRING never count, on either side.
      if (type.type == VarType::CString && !like) v.text = rtrim(v.text);
      else if (type.type == VarType::String && !like) v = type.coerce(v);
    } else {
      std::string_view s = lit.literal;
      while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
      while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
      double d = 0;
      if (!s.empty()) {
        std::optional<double> n = parseDecimal(s);
        if (!n) refuse(text_, "valor no numérico '" + lit.literal + "'");
        d = *n;
      }
      v = Value::ofNumber(d, type.type);
    }
    params_.push_back(std::move(v));
    return sqlgen::placeholder(d_, next_++);
  }

  std::string comparison() {
    Operand a = operand();
    std::string op;
    bool like = false;
    // Looking one token ahead stays in range: the current token is NOT, so at least End follows
    // it.
    if (keyword(peek(), "NOT") && keyword(t_[p_ + 1], "LIKE")) {
      p_ += 2;
      op = "NOT LIKE";
      like = true;
    } else if (keyword(peek(), "LIKE")) {
      ++p_;
      op = "LIKE";
      like = true;
    } else if (peek().kind == Tok::Op) {
      op = take().text;
    } else {
      fail("se esperaba un operador de comparación");
    }
    Operand b = operand();
    // Past this test at least one side is a field, so the type lent to a literal on the other side
    // is set. Two fields may be compared, with no parameter at all.
    if (a.isLiteral && b.isLiteral) refuse(text_, "comparación sin campo");
    if (like && (a.isLiteral || !b.isLiteral || !isText(a.type->type)))
      refuse(text_, "LIKE compara un campo de texto con un valor");
    std::string left = a.isLiteral ? bind(a, *b.type, like) : a.sql;
    std::string right = b.isLiteral ? bind(b, *a.type, like) : b.sql;
    // PostgreSQL takes a backslash in a pattern as an escape; SQLite does
    // not. Without an escape character both read the pattern alike.
    std::string escape = like && d_ == SqlDialect::Postgres ? " ESCAPE ''" : "";
    return left + " " + op + " " + right + escape;
  }

  std::vector<Token> t_;
  size_t p_ = 0;
  const ViewTables& view_;
  SqlDialect d_;
  int next_;
  Text text_;
  int depth_ = 0;
  std::vector<Value> params_;
};

bool blank(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  return true;
}

}  // namespace

SqlCondition compileFilter(std::string_view filter, const ViewTables& view, SqlDialect dialect, int firstParam) {
  if (blank(filter)) return {};
  Parser p(tokenize(filter, Text::Filter), view, dialect, firstParam, Text::Filter);
  SqlCondition c = p.condition();
  if (!p.atEnd()) p.fail("texto sobrante");
  return c;
}

// A leading minus means descending: "-TCO:CODE,TCO:NAME" gives CODE descending, then NAME
// ascending. A final comma is refused, since a field must follow it.
std::vector<OrderTerm> parseOrder(std::string_view order, const ViewTables& view) {
  std::vector<OrderTerm> out;
  if (blank(order)) return out;
  auto toks = tokenize(order, Text::Order);
  // The dialect and the parameter number are idle here: only conditions use them, and an order
  // reads none.
  Parser p(toks, view, SqlDialect::Sqlite, 1, Text::Order);
  for (;;) {
    bool desc = false;
    if (p.peek().kind == Tok::Minus) {
      p.take();
      desc = true;
    }
    if (p.peek().kind != Tok::Name) p.fail("se esperaba un campo");
    out.push_back({p.field(p.take()), desc});
    if (p.atEnd()) break;
    if (p.peek().kind != Tok::Comma) p.fail("se esperaba ,");
    p.take();
  }
  return out;
}

// Accepts SELECT * FROM the given table, by prefix or SQL name, then an optional WHERE and an
// optional ORDER BY. Column lists, aliases and joins have no place in this grammar. Parameters are
// numbered from 1, and the order comes back as terms, not as SQL.
ParsedStatement parseStatement(TableId tableId, std::string_view statement, SqlDialect dialect) {
  ViewTables view{tableId};
  Parser p(tokenize(statement, Text::Statement), view, dialect, 1, Text::Statement);
  p.expectKeyword("SELECT");
  if (p.peek().kind != Tok::Star) p.fail("se esperaba *");
  p.take();
  p.expectKeyword("FROM");
  const TableDef& td = table(tableId);
  if (p.peek().kind != Tok::Name) p.fail("se esperaba el nombre de la tabla");
  const Token& name = p.take();
  if (upper(name.text) != upper(td.prefix) && upper(name.text) != upper(td.sqlName))
    refuse(Text::Statement, "la sentencia no es de la tabla " + td.prefix);
  ParsedStatement out;
  if (keyword(p.peek(), "WHERE")) {
    p.take();
    out.where = p.condition();
  }
  if (keyword(p.peek(), "ORDER")) {
    p.take();
    p.expectKeyword("BY");
    for (;;) {
      if (p.peek().kind != Tok::Name) p.fail("se esperaba una columna");
      OrderTerm term{p.field(p.take()), false};
      if (keyword(p.peek(), "DESC")) {
        p.take();
        term.descending = true;
      } else if (keyword(p.peek(), "ASC")) {
        p.take();
      }
      out.order.push_back(term);
      if (p.peek().kind != Tok::Comma) break;
      p.take();
    }
  }
  if (!p.atEnd()) p.fail("texto sobrante");
  return out;
}

// The inverse of tokenize()'s reading of a literal: a'b becomes 'a''b', which is read back as a'b.
std::string sqlLiteral(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  out.push_back('\'');
  for (char c : value) {
    if (c == '\'') out.push_back('\'');
    out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

}  // namespace vartu::host
