#include "vartu/host/filter.h"

#include <algorithm>
#include <cctype>
#include <cmath>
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

// What both engines accept of a condition, with room for the query around
// it. SQLite's parser stack (100 entries) takes up to three for each level
// of a group opened after an operator ("A OR (B AND (C ..."), and its
// expression trees are at most 1000 deep, half of that inside a subquery;
// PostgreSQL takes far more of either. So a condition nests at most
// kMaxDepth parentheses or NOTs, and a run of conditions joined by one
// operator is written in groups of kGroup ("(A OR B ...) OR (...)"), which
// keeps a list of a thousand conditions a few levels deep while a short
// one reads as written. At most kMaxTerms conditions, more than the longest
// selection text (10,039 characters) can hold: then no run needs groups of
// groups of groups, and the deepest SQL (kMaxDepth levels, each in a group
// of its own, three of them in groups of groups) is still some levels short
// of SQLite's stack. The tests run that deepest filter on both engines.
constexpr int kMaxDepth = 10;
constexpr size_t kGroup = 16;
constexpr size_t kMaxTerms = 1000;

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

// The length of the UTF-8 sequence at s[i], or 0 when none starts there.
size_t utf8At(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  size_t n = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((b(i + k) & 0xC0) != 0x80) return 0;
  // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
  const unsigned char d = b(i + 1);
  if ((n == 2 && c < 0xC2) || (n == 3 && c == 0xE0 && d < 0xA0) || (n == 3 && c == 0xED && d >= 0xA0) ||
      (n == 4 && c == 0xF0 && d < 0x90) || (n == 4 && (c > 0xF4 || (c == 0xF4 && d >= 0x90))))
    return 0;
  return n;
}

// "posición N" counts characters, as the user sees the text.
std::string position(std::string_view s, size_t byte) {
  size_t n = 1;
  for (size_t i = 0; i < byte && i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ++n;
  return "en la posición " + std::to_string(n);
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
    if (c == '\'') {
      std::string v;
      ++i;
      for (;;) {
        if (i >= s.size()) refuse(text, "literal sin cerrar " + position(s, start));
        // A value must be text both engines store: PostgreSQL refuses a NUL
        // and bytes that are not UTF-8, where SQLite would compare them.
        if (s[i] == '\0') refuse(text, "carácter nulo " + position(s, i));
        if (size_t n = utf8At(s, i); n > 1) {
          v.append(s.substr(i, n));
          i += n;
          continue;
        } else if (n == 0) {
          refuse(text, "texto que no es UTF-8 " + position(s, i));
        }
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
      if (i < s.size() && nameChar(s[i])) refuse(text, "número mal escrito " + position(s, start));
      out.push_back({Tok::Number, std::string(s.substr(start, i - start)), start});
    } else if (nameChar(c)) {
      while (i < s.size() && nameChar(s[i])) ++i;
      out.push_back({Tok::Name, std::string(s.substr(start, i - start)), start});
    } else if (c == '<' || c == '>' || c == '=') {
      ++i;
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
      // The whole character, never the first byte of one.
      const size_t n = utf8At(s, i);
      if (n == 0) refuse(text, "texto que no es UTF-8 " + position(s, start));
      refuse(text, "carácter no permitido '" + std::string(s.substr(i, n)) + "' " + position(s, start));
    }
  }
  out.push_back({Tok::End, "", s.size()});
  return out;
}

// An operand as the generated SQL reads it, with the type a literal compared
// with it is converted to.
struct Operand {
  std::string sql;
  std::optional<TypeSpec> type;  // set for fields
  std::string name;              // the field as written, for refusals
  bool isLiteral = false;
  bool quoted = false;
  std::string literal;
};

class Parser {
 public:
  Parser(std::string_view src, const ViewTables& view, SqlDialect d, int firstParam, Text text)
      : src_(src), t_(tokenize(src, text)), view_(view), d_(d), next_(firstParam), text_(text) {}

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
    std::string at = t.kind == Tok::End ? "al final" : position(src_, t.pos);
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
  // A condition and how loosely it binds: a run joined by OR needs
  // parentheses as a term of AND, and either run as what NOT negates.
  enum class Binds { Tight, And, Or };
  struct Cond {
    std::string sql;
    Binds binds = Binds::Tight;
  };
  static std::string within(Cond c, Binds loosest) {
    return c.binds > loosest ? "(" + c.sql + ")" : std::move(c.sql);
  }

  std::string orExpr() { return orCond().sql; }
  Cond orCond() {
    Cond first = andCond();
    if (!keyword(peek(), "OR")) return first;
    std::vector<std::string> terms{std::move(first.sql)};
    while (keyword(peek(), "OR")) {
      ++p_;
      terms.push_back(andCond().sql);
    }
    return {joined(std::move(terms), " OR "), Binds::Or};
  }
  Cond andCond() {
    Cond first = notExpr();
    if (!keyword(peek(), "AND")) return first;
    std::vector<std::string> terms{within(std::move(first), Binds::And)};
    while (keyword(peek(), "AND")) {
      ++p_;
      terms.push_back(within(notExpr(), Binds::And));
    }
    return {joined(std::move(terms), " AND "), Binds::And};
  }
  // A run of conditions joined by `op`: as written up to kGroup of them,
  // in parenthesised groups of kGroup beyond, and groups of those groups,
  // so that neither engine's expression tree grows with the length of a list.
  std::string joined(std::vector<std::string> terms, const char* op) {
    while (terms.size() > kGroup) {
      std::vector<std::string> groups;
      for (size_t i = 0; i < terms.size(); i += kGroup) {
        std::string g;
        for (size_t k = i; k < std::min(i + kGroup, terms.size()); ++k) g += (k > i ? op : "") + terms[k];
        groups.push_back(std::min(i + kGroup, terms.size()) - i > 1 ? "(" + g + ")" : g);
      }
      terms = std::move(groups);
    }
    std::string s;
    for (size_t k = 0; k < terms.size(); ++k) s += (k ? op : "") + terms[k];
    return s;
  }
  Cond notExpr() {
    if (keyword(peek(), "NOT") || peek().kind == Tok::LParen) {
      if (depth_ >= kMaxDepth)
        fail("más de " + std::to_string(kMaxDepth) + " niveles de paréntesis o NOT");
      ++depth_;
      Cond c;
      if (keyword(peek(), "NOT")) {
        ++p_;
        c.sql = "NOT " + within(notExpr(), Binds::Tight);
      } else {
        // A parenthesis opens either a group of conditions or nothing else:
        // operands are never parenthesised in the texts the windows build.
        // The SQL keeps only the parentheses it needs: an OR inside an AND
        // or a NOT (a group inside a group reads as the inner one).
        ++p_;
        c = orCond();
        if (peek().kind != Tok::RParen) fail("se esperaba )");
        ++p_;
      }
      --depth_;
      return c;
    }
    return {comparison(), Binds::Tight};
  }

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
      const Token& name = take();
      FieldRef f = field(name);
      // PostgreSQL has no UPPER of a number.
      if (!isText(f.def().typeSpec.type)) refuse(text_, fn + " de un campo que no es de texto: " + name.text);
      if (peek().kind != Tok::RParen) fail("se esperaba )");
      ++p_;
      o.sql = fn + "(" + sqlgen::columnRead(view_.front(), f, d_) + ")";
      o.type = TypeSpec{VarType::CString, 0, 0};
      o.name = fn + "(" + name.text + ")";
      return o;
    }
    if (t.kind == Tok::Name && !isReserved(t)) {
      o.name = t.text;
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

  std::string bind(const Operand& lit, const Operand& field, bool like) {
    const TypeSpec& type = *field.type;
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
      // Whole-number columns are INTEGER on both engines; PostgreSQL reads
      // the value as one and refuses a fraction or one past 32 bits, where
      // SQLite would compare it.
      const bool whole = type.type != VarType::Real && type.type != VarType::Decimal;
      if (whole && d != std::trunc(d))
        refuse(text_, "el valor '" + lit.literal + "' no es un número entero, como " + field.name);
      if (whole && (d < -2147483648.0 || d > 2147483647.0))
        refuse(text_, "el valor '" + lit.literal + "' no cabe en " + field.name +
                          ", que admite números enteros de -2147483648 a 2147483647");
      v = Value::ofNumber(d, type.type);
    }
    params_.push_back(std::move(v));
    return sqlgen::placeholder(d_, next_++);
  }

  std::string comparison() {
    Operand a = operand();
    std::string op;
    bool like = false;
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
    if (++terms_ > kMaxTerms) refuse(text_, "más de " + std::to_string(kMaxTerms) + " condiciones");
    if (a.isLiteral && b.isLiteral) refuse(text_, "comparación sin campo");
    // A text and a number compare on SQLite by its own rules, and not at
    // all on PostgreSQL.
    if (!a.isLiteral && !b.isLiteral && isText(a.type->type) != isText(b.type->type))
      refuse(text_, "compara un campo de texto con uno numérico: " + a.name + " y " + b.name);
    if (like && (a.isLiteral || !b.isLiteral || !isText(a.type->type)))
      refuse(text_, "LIKE compara un campo de texto con un valor");
    std::string left = a.isLiteral ? bind(a, b, like) : a.sql;
    std::string right = b.isLiteral ? bind(b, a, like) : b.sql;
    // PostgreSQL takes a backslash in a pattern as an escape; SQLite does
    // not. Without an escape character both read the pattern alike.
    std::string escape = like && d_ == SqlDialect::Postgres ? " ESCAPE ''" : "";
    return left + " " + op + " " + right + escape;
  }

  std::string_view src_;
  std::vector<Token> t_;
  size_t p_ = 0;
  size_t terms_ = 0;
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
  Parser p(filter, view, dialect, firstParam, Text::Filter);
  SqlCondition c = p.condition();
  if (!p.atEnd()) p.fail("texto sobrante");
  return c;
}

std::vector<OrderTerm> parseOrder(std::string_view order, const ViewTables& view) {
  std::vector<OrderTerm> out;
  if (blank(order)) return out;
  Parser p(order, view, SqlDialect::Sqlite, 1, Text::Order);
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

ParsedStatement parseStatement(TableId tableId, std::string_view statement, SqlDialect dialect) {
  ViewTables view{tableId};
  Parser p(statement, view, dialect, 1, Text::Statement);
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
