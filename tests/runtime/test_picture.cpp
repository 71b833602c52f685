/*
 * Checks how picture strings such as "@n8.2" or "@d6." turn a value into fixed-width text. The
 * tests cover three views of the same rules: the finished text, the widest figure a picture can
 * show and whether a value fits it, and the fields that parsing yields. The cases sit in tables
 * that a loop walks, so a new rule is usually one more row. format takes the picture as a string,
 * while widestFigure and fitsPicture take one already parsed by Picture::parse.
 */
#include <gtest/gtest.h>
#include <string>

#include "vartu/runtime/clock.h"
#include "vartu/runtime/picture.h"

using namespace vartu;

namespace {

// One row of the formatting table. The expected text is compared whole, so its leading and
// trailing blanks are part of the rule being checked.
struct Case {
  const char* picture;
  Value value;
  std::string expected;
};

// A plain number with no date or time type. Rows also give it to date and time pictures, where the
// picture alone decides the layout: num(0) under "@d6." comes out as ten blanks.
Value num(double d) { return Value::ofNumber(d); }
Value txt(const char* s) { return Value::ofText(s); }
// Dates travel as day numbers tagged VarType::Date. The row with txt("81818") shows the same day
// as date(2024, 12, 31), so a day number held as text is accepted too.
Value date(int y, int m, int d) { return Value::ofNumber(dateFromYmd(y, m, d), VarType::Date); }
// Times are numbers as well, tagged VarType::Time. Zero stands for no time and prints blank,
// whereas five past midnight prints as "00:05".
Value time(int h, int m, int s) { return Value::ofNumber(timeFromHms(h, m, s), VarType::Time); }

}  // namespace

// Width is a minimum for numbers but exact for text: "@n5" lets 12345 grow to "12,345", while
// "@s3" cuts "abcdef" to "abc". Dates and times out of range fill their width with "#" instead.
TEST(Picture, FormatsEveryPictureOfTheLayouts) {
  // Rounding comes before the sign, the blank test and the width. Under "@n5", -0.4 rounds to zero
  // and loses its sign; under "@n5b", 0.4 rounds to zero and prints blank. A sign takes up one
  // position of the width, so "@N05" turns -42 into "-0042", with three digits of room lost to the
  // sign and the fill. In a page pattern "#" shows a zero where "<" leaves a blank, unless a "#"
  // stands before it: "##<" gives "005" for 5.
  const Case cases[] = {
      // Text: cut and padded by characters, not bytes.
      {"@s5", txt("abc"), "abc  "},
      {"@s3", txt("abcdef"), "abc"},
      {"@s1", txt(""), " "},
      {"@S2", txt("xyz"), "xy"},
      {"@S10", txt("Año"), "Año       "},
      {"@S12", txt("Camión"), "Camión      "},
      {"@s4", txt("Señor"), "Seño"},
      {"@s3", txt("ñññññ"), "ñññ"},
      {"@s8", num(12.5), "12.5    "},
      // Whole numbers, grouped by three.
      {"@n10", num(1234567), " 1,234,567"},
      {"@n3", num(5), "  5"},
      {"@n5", num(1234), "1,234"},
      {"@n5", num(12345), "12,345"},  // too wide: whole, past the picture
      {"@n6", num(1234), " 1,234"},
      {"@n7", num(-1234), " -1,234"},  // no "-" in the picture: the sign still shows
      {"@n8", num(0), "       0"},
      {"@n9", num(123456789), "123,456,789"},  // 11 characters with its commas
      {"@n12", num(-999), "        -999"},
      {"@n15", num(123456789012), "123,456,789,012"},
      {"@N4", num(999), " 999"},
      {"@N6", num(100000), "100,000"},
      {"@n-9.2", num(-12345678.9), "-12,345,678.90"},
      {"@n5", num(2.5), "    3"},   // half away from zero
      {"@n5", num(-2.5), "   -3"},
      {"@n5", num(0.49999999999999994), "    0"},  // the double just below a half
      {"@n5", num(-0.4), "    0"},
      {"@n-5", num(-0.5), "   -1"},
      {"@n8", num(9.5), "      10"},
      {"@n20", num(4503599627370495.5), "4,503,599,627,370,496"},
      {"@n5b", num(0.4), "     "},
      {"@n5", txt("42"), "   42"},
      // Decimals.
      {"@n6.1", num(2.25), "   2.3"},
      {"@n6.1", num(-2.25), "  -2.3"},
      {"@n8.2", num(1234.5), "1,234.50"},
      {"@n8.2", num(0.5), "    0.50"},
      {"@n8.2", num(2.675), "    2.68"},  // as written, not as the binary double
      {"@n8.2", num(0.005), "    0.01"},
      {"@n8.2", num(-0.001), "    0.00"},
      {"@n9.2", num(9999.995), "10,000.00"},
      {"@n8.2", num(9999.995), "10,000.00"},
      {"@n13.2", num(1234567.891), " 1,234,567.89"},
      // "-" and "b".
      {"@n-6", num(-5), "    -5"},
      {"@n-6", num(5), "     5"},
      {"@n-9.2", num(-1234.5), "-1,234.50"},
      {"@n-12b", num(0), "            "},
      {"@n-12b", num(-1234567), "  -1,234,567"},
      {"@n-13b", num(0), "             "},
      {"@n8b", num(0), "        "},
      {"@n8b", num(3), "       3"},
      {"@n4b", num(0), "    "},
      {"@N5b", num(0), "     "},
      {"@N5b", num(0.4), "     "},  // blank when it shows as zero
      // Zero-filled, no grouping.
      {"@N05", num(42), "00042"},
      {"@N05", num(0), "00000"},
      {"@N05", num(-42), "-0042"},
      {"@N05", num(123456), "123456"},
      {"@N05b", num(0), "     "},
      {"@N05b", num(7), "00007"},
      {"@n015", num(1234), "000000000001234"},
      {"@n015", num(1234567890123456.0), "1234567890123456"},
      {"@n015.2", num(-1234567890123.5), "-1234567890123.50"},
      {"@n015.2", num(1234.5), "000000001234.50"},
      {"@n015.2", num(0), "000000000000.00"},
      {"@n015.2", num(-1234.5), "-00000001234.50"},
      {"@n03", num(7), "007"},
      {"@n03", num(999), "999"},
      {"@n03", num(1000), "1000"},
      // Dates.
      {"@d5.", date(2024, 12, 31), "31.12.24"},
      {"@D5.", date(2024, 12, 31), "31.12.24"},
      {"@d6.", date(2024, 12, 31), "31.12.2024"},
      {"@D6.", date(2024, 12, 31), "31.12.2024"},
      {"@d6.", date(1801, 1, 1), "01.01.1801"},
      {"@d5.", date(2005, 3, 7), "07.03.05"},
      {"@D6.b", date(2024, 12, 31), "31.12.2024"},
      {"@D6.b", num(0), "          "},
      {"@d6.", num(0), "          "},  // no date prints blank with or without "b"
      {"@d5.", num(0), "        "},
      {"@d6.", num(-3), "##########"},
      {"@d6.", num(2994627), "##########"},
      {"@d6.", txt("81818"), "31.12.2024"},
      // Times.
      {"@t1", time(17, 30, 5), "17:30"},
      {"@t1", time(0, 5, 0), "00:05"},
      {"@t4.", time(17, 30, 5), "17.30.05"},
      {"@t4.", time(9, 0, 0), "09.00.00"},
      {"@t3", time(17, 30, 5), "05:30PM"},
      {"@t3", time(9, 5, 0), "09:05AM"},
      {"@t3", time(0, 15, 0), "12:15AM"},
      {"@t3", time(12, 0, 0), "12:00PM"},
      {"@t1", num(0), "     "},
      {"@t4.", num(0), "        "},
      {"@t3", num(0), "       "},
      {"@t4.", num(8640002), "########"},
      // Page-number pattern: four digit positions after "Página" and two blanks.
      {"@pPágina  <<<#p", num(1), "Página     1"},
      {"@pPágina  <<<#p", num(9), "Página     9"},
      {"@pPágina  <<<#p", num(10), "Página    10"},
      {"@pPágina  <<<#p", num(999), "Página   999"},
      {"@pPágina  <<<#p", num(1000), "Página  1000"},
      {"@pPágina  <<<#p", num(0), "Página     0"},
      {"@pPágina  <<<#p", num(10000), "Página  10000"},
      {"@pPágina  <<<#p", num(123456), "Página  123456"},
      {"@pPágina  <<<#p", num(-12345), "Página  -12345"},
      {"@pPágina  <<<#p", num(-123), "Página  -123"},
      {"@p##<p", num(5), "005"},
      // Not a picture: the plain text.
      {"", txt("hola"), "hola"},
      {"@x5", txt("hola"), "hola"},
  };
  // A mismatch is recorded without leaving the loop, so one run reports every failing row with its
  // picture and value.
  for (const auto& c : cases)
    EXPECT_EQ(format(c.picture, c.value), c.expected) << c.picture << " " << c.value.asText();
}

// What a number picture shows within its width: the widest figure lines
// numbers up on the page, and an entry refuses what does not fit.
TEST(Picture, WidestFigureAndWhatFits) {
  // Commas, point and decimals all count towards the width. For "@n8.2", ".99" takes three of the
  // eight positions and the remaining five hold "9,999". A zero-filled picture has no commas, so
  // "@N05" reaches "99999". In "@n2.1" the decimals use up both positions, no whole digit is left
  // and the answer is empty, as it is for text and dates.
  const struct {
    const char* picture;
    const char* widest;
  } widest[] = {
      {"@n3", "999"},         {"@n5", "9,999"},  {"@n8.2", "9,999.99"},       {"@n-9.0", "9,999,999"},
      {"@n10", "99,999,999"}, {"@N05", "99999"}, {"@n015.2", "999999999999.99"}, {"@n2.1", ""},
      {"@s5", ""},            {"@d6.", ""},
  };
  for (const auto& c : widest) EXPECT_EQ(widestFigure(Picture::parse(c.picture)), c.widest) << c.picture;
  // Fit is judged on the rounded, grouped text: 9999.995 under "@n8.2" becomes "10,000.00", nine
  // characters, and is refused. The sign counts too, so "@n-9.0" takes 9999999 but not -1000000,
  // which needs ten. Text that would be cut still fits.
  const struct {
    const char* picture;
    Value value;
    bool fits;
  } fit[] = {
      {"@n-9.0", num(9999999), true},   {"@n-9.0", num(-999999), true}, {"@n-9.0", num(10000000), false},
      {"@n-9.0", num(-1000000), false}, {"@n3", num(999), true},        {"@n3", num(1000), false},
      {"@n8.2", num(9999.99), true},    {"@n8.2", num(9999.995), false}, {"@N05", num(99999), true},
      {"@N05", num(100000), false},     {"@pPágina  <<<#p", num(9999), true},
      {"@pPágina  <<<#p", num(10000), false}, {"@s3", txt("abcdef"), true},
  };
  for (const auto& c : fit)
    EXPECT_EQ(fitsPicture(Picture::parse(c.picture), c.value), c.fits) << c.picture << " " << c.value.asText();
}

// A picture must be read to its end to count: "@n8.2x" is refused outright, not taken as "@n8.2".
// A missing or zero width, an unlisted date or time form, a pattern with no digit position and a
// missing "@" likewise give PictureKind::None.
TEST(Picture, Parse) {
  struct Expect {
    const char* picture;
    PictureKind kind;
    // Width is counted in characters of output, also where the picture states none: 10 for "@d6.",
    // 7 for "@t3" with its AM or PM, and 12 for the page pattern, eight of fixed text and four
    // digit positions.
    int width, decimals;
    // Grouping goes with numbers that are not zero-filled, and upper records a capital picture
    // letter.
    bool zeroFill, minus, blankZero, grouping, upper;
  } cases[] = {
      {"@s255", PictureKind::Text, 255, 0, false, false, false, false, false},
      {"@S12", PictureKind::Text, 12, 0, false, false, false, false, true},
      {"@n-9.2", PictureKind::Number, 9, 2, false, true, false, true, false},
      {"@n-12b", PictureKind::Number, 12, 0, false, true, true, true, false},
      {"@N05b", PictureKind::Number, 5, 0, true, false, true, false, true},
      {"@n015.2", PictureKind::Number, 15, 2, true, false, false, false, false},
      {"@D6.b", PictureKind::Date, 10, 0, false, false, true, false, true},
      {"@d5.", PictureKind::Date, 8, 0, false, false, false, false, false},
      {"@t3", PictureKind::Time, 7, 0, false, false, false, false, false},
      {"@pPágina  <<<#p", PictureKind::Pattern, 12, 0, false, false, false, false, false},
      {"@s", PictureKind::None, 0, 0, false, false, false, true, false},
      {"@s0", PictureKind::None, 0, 0, false, false, false, true, false},
      {"@n", PictureKind::None, 0, 0, false, false, false, true, false},
      {"@n8.2x", PictureKind::None, 0, 0, false, false, false, true, false},
      {"@d9.", PictureKind::None, 0, 0, false, false, false, true, false},
      {"@t2", PictureKind::None, 0, 0, false, false, false, true, false},
      {"@pPágina p", PictureKind::None, 0, 0, false, false, false, true, false},
      {"n8", PictureKind::None, 0, 0, false, false, false, true, false},
  };
  for (const auto& c : cases) {
    const Picture p = Picture::parse(c.picture);
    SCOPED_TRACE(c.picture);
    EXPECT_EQ(p.kind, c.kind);
    // For a refused picture only the kind is a promise; the remaining columns of those rows are
    // never compared.
    if (p.kind == PictureKind::None) continue;
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.decimals, c.decimals);
    EXPECT_EQ(p.zeroFill, c.zeroFill);
    EXPECT_EQ(p.minus, c.minus);
    EXPECT_EQ(p.blankZero, c.blankZero);
    EXPECT_EQ(p.grouping, c.grouping);
    EXPECT_EQ(p.upper, c.upper);
    // The picture text is kept exactly as written, including its letter case and any fixed words
    // of a pattern.
    EXPECT_EQ(p.raw, c.picture);
  }
}
