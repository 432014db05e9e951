/*
 * Turns the text of label fields into numbers and writes computed results back as fixed-width
 * text. evaluate_arithmetic takes a field's caption as its formula, fetches both operands, and
 * leaves the formatted result in the field's data, where a later formula can read it. Constants
 * sit in k_values, while the flags saying they are known sit in the mask. A constant set through
 * set_constant beforehand is used silently; otherwise the first formula that needs it stops to ask
 * the operator.
 */
#include "queue/arithmetic.h"

#include <cstdlib>

#include "platform/maths.h"
#include "shell/text_format.h"

namespace kro {

namespace {
constexpr int kOk = 0, kSyntax = 1, kNegative = 2, kBadConstant = 3;

// The value stops growing once it reaches 100000000000, but further digits are still consumed and
// counted, so a long run cannot overflow it.
long digits_value(std::string_view text, size_t* digit_count) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  long v = 0;
  size_t n = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    if (v < 100000000000L) v = v * 10 + (text[i] - '0');
    ++i;
    ++n;
  }
  if (digit_count) *digit_count = n;
  return n == 0 ? -1 : v;
}

std::string_view first(int length, std::string_view text) {
  // A negative length would become a huge size_t in the cast and let the whole text through.
  if (length < 0) length = 0;
  return text.substr(0, std::min(text.size(), static_cast<size_t>(length)));
}
}  // namespace

long read_int(int length, std::string_view text) {
  return digits_value(first(length, text), nullptr);
}

double read_number(int length, std::string_view text) {
  std::string_view t = first(length, text);
  size_t dot = t.find('.');
  if (dot == std::string_view::npos) return static_cast<double>(digits_value(t, nullptr));
  double value = static_cast<double>(digits_value(t.substr(0, dot), nullptr));
  std::string_view rest = t.substr(dot + 1);
  if (!rest.empty()) {
    // The fraction's scale is its digit count, so "2.5 " reads 2.5, not 2.05.
    size_t n = 0;
    long f = digits_value(rest, &n);
    // A rest without leading digits gives f = -1 and must add nothing. For "12.50", f is 50 and n
    // is 2, so 12 + 50/100 gives 12.5.
    if (f > 0) value += static_cast<double>(f) / power_of_ten(static_cast<int>(n));
  }
  return value;
}

void Arithmetic::set_constant(int digit, double value) {
  if (digit < 0 || digit > 9) return;
  k_values[static_cast<size_t>(digit)] = value;
  mask_.entry_asked[static_cast<size_t>(digit)] = 1;
}

// Offers the current value for editing in the result field's own width and decimals. Empty or
// non-numeric input keeps the old value, and the constant still counts as asked.
double Arithmetic::ask_constant(int digit, const MaskField& rf) {
  Screen& s = shell_.screen;
  shell_.messages.line(shell_.messages.format_info_text(140, static_cast<long>(digit)));
  std::string shown =
      strf("%*.*f", rf.length, rf.value.as_int16(), k_values[static_cast<size_t>(digit)]);
  s.put_text(65, 22, s.scheme().keep_attribute, shown);
  s.set_cursor(65, 22);
  std::string typed = shown;
  // A typed value counts whatever key ends the input.
  shell_.editor.edit_line(rf.length, typed);
  if (!typed.empty()) {
    char* end = nullptr;
    double v = std::strtod(typed.c_str(), &end);
    if (end != typed.c_str()) k_values[static_cast<size_t>(digit)] = v;
  }
  mask_.entry_asked[static_cast<size_t>(digit)] = 1;
  return k_values[static_cast<size_t>(digit)];
}

int Arithmetic::evaluate_arithmetic(int index, int16_t copies_wanted) {
  MaskField& rf = mask_.fields[static_cast<size_t>(index)];
  std::string expr = rf.caption.str();
  // An error empties the field for this job. Its length stays: it is the
  // mask's own setting (the number of digits), and setting it to 0 would be
  // written into the mask file with the next save.
  auto fail = [&](int code) {
    rf.data.clear();
    return code;
  };

  size_t op = std::string::npos;
  // Looking only at positions 1 and 2 limits the left field number to two digits. In "12*K3" the
  // operator is at 2 and "K3" remains as right operand.
  for (size_t i = 1; i <= 2 && i < expr.size(); ++i) {
    if (expr[i] == '+' || expr[i] == '-' || expr[i] == '*' || expr[i] == '/') {
      op = i;
      break;
    }
  }
  if (op == std::string::npos) return fail(kSyntax);
  size_t after = expr.size() - op - 1;
  if (after < 1 || after > 2) return fail(kSyntax);

  auto field_value = [&](std::string_view digits, double& out) -> int {
    for (char c : digits)
      if (c < '0' || c > '9') return kSyntax;
    int n = std::atoi(std::string(digits).c_str());
    const MaskField* f = mask_.field_by_number(n);
    if (n < 1 || n > mask_.field_count || !f) return kSyntax;
    // A field without leading digits reads as -1, so an empty operand ends in kNegative, not in a
    // computed 0.
    out = read_number(static_cast<int>(f->data.size()), f->data.view());
    return out < 0 ? kNegative : kOk;
  };

  double a = 0, b = 0;
  if (int e = field_value(std::string_view(expr).substr(0, op), a)) return fail(e);
  std::string_view bt = std::string_view(expr).substr(op + 1);
  if (bt == "M") {
    b = copies_wanted;
  } else if (bt[0] == 'K') {
    if (bt.size() != 2 || bt[1] < '0' || bt[1] > '9') return fail(kBadConstant);
    int d = bt[1] - '0';
    b = mask_.entry_asked[static_cast<size_t>(d)] ? k_values[static_cast<size_t>(d)]
                                                  : ask_constant(d, rf);
  } else if (int e = field_value(bt, b)) {
    return fail(e);
  }

  double result = 0;
  switch (expr[op]) {
    case '+':
      result = a + b;
      break;
    case '-':
      result = a - b;
      break;
    case '*':
      result = a * b;
      break;
    case '/':
      // Division by zero prints as 0, which keeps "inf" or "nan" off the label.
      result = b == 0 ? 0 : a / b;
      break;
  }
  std::string text = strf("%*.*f", rf.length, rf.value.as_int16(), result);
  // The width in the format is only a minimum. With length 4 and two decimals, 123.5 becomes
  // "123.50", is reported as 2 characters too long and is cut to "123.".
  if (static_cast<int>(text.size()) > rf.length) {
    shell_.messages.message(
        shell_.messages.format_info_text(
            141, static_cast<long>(text.size() - static_cast<size_t>(rf.length))),
        shell_.messages.get_info_text(67));
    text.resize(static_cast<size_t>(std::max<int16_t>(rf.length, 0)));
  }
  rf.data = text;
  return kOk;
}

}  // namespace kro
