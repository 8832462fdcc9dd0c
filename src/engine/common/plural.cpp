// Plural-Forms parser and evaluator: a recursive-descent parser over a fixed node
// array, so a hostile header costs no allocation and a bounded stack.
#include "common/plural.h"

#include <cctype>
#include <cstring>

#include "zu_string.h"

// Turns a plural rule into a flat array of nodes and runs it for a count. Plural_Parse locates the
// two settings in the text, then mutually recursive functions consume the expression through the
// shared cursor p and store nodes by index, operands before their operator. Failures travel
// through the error kept here: once it is set no node is added, and Plural_Parse discards the
// half-built tree. Plural_Evaluate walks the finished tree from its root, so Plural_Default or
// Plural_Parse must have filled the forms first.
typedef struct {
  const char *p;
  pluralForms_t *forms;
  int depth;
  const char *error;  // the first error, or null
} pluralParser_t;

// Keeps the reason nearest the cause: callers up the recursion fail in turn, for example with
// "missing ')'" after "number too large", and must not replace it.
static void Plural_Fail(pluralParser_t *ps, const char *why) {
  if (!ps->error) {
    ps->error = why;
  }
}

static void Plural_SkipSpace(pluralParser_t *ps) {
  while (*ps->p == ' ' || *ps->p == '\t' || *ps->p == '\n' || *ps->p == '\r') {
    ps->p++;
  }
}

// Consumes the operator when it comes next.
static bool Plural_Accept(pluralParser_t *ps, const char *op) {
  Plural_SkipSpace(ps);
  size_t n = strlen(op);
  if (strncmp(ps->p, op, n) != 0) {
    return false;
  }
  // "<" must not take the first half of "<=", "!" not that of "!=".
  if (n == 1 && (op[0] == '<' || op[0] == '>' || op[0] == '!' || op[0] == '=') && ps->p[1] == '=') {
    return false;
  }
  ps->p += n;
  return true;
}

// Adds one node and returns its index, or -1 once an error is set or the array is full. Operands
// are indexes into the same array, so the tree survives a plain struct copy.
static int Plural_Node(pluralParser_t *ps, int op, int a, int b, int c, unsigned long value) {
  pluralForms_t *f = ps->forms;
  if (ps->error) {
    return -1;
  }
  if (f->numNodes >= PLURAL_MAX_NODES) {
    Plural_Fail(ps, "expression too long");
    return -1;
  }
  pluralNode_t *node = &f->nodes[f->numNodes];
  node->op = op;
  node->a = a;
  node->b = b;
  node->c = c;
  node->value = value;
  return f->numNodes++;
}

static int Plural_Conditional(pluralParser_t *ps);

// Reads the operands that bind tightest. A parenthesis restarts at Plural_Conditional, the loosest
// level, and adds no node of its own.
static int Plural_Primary(pluralParser_t *ps) {
  Plural_SkipSpace(ps);
  if (ps->error) {
    return -1;
  }
  if (*ps->p == 'n' && !isalnum((unsigned char)ps->p[1]) && ps->p[1] != '_') {
    ps->p++;
    return Plural_Node(ps, PLURAL_N, -1, -1, -1, 0);
  }
  if (isdigit((unsigned char)*ps->p)) {
    unsigned long value = 0;
    while (isdigit((unsigned char)*ps->p)) {
      unsigned digit = (unsigned)(*ps->p++ - '0');
      // Tests before multiplying, so value stays within 4294967295 even where unsigned long is
      // wider. For 4294967296 the last step has value 429496729 and digit 6: (4294967295 - 6) / 10
      // is 429496728, so it fails. A last digit of 5 gives 429496729 and passes.
      if (value > (0xffffffffUL - digit) / 10) {
        Plural_Fail(ps, "number too large");
        return -1;
      }
      value = value * 10 + digit;
    }
    return Plural_Node(ps, PLURAL_NUMBER, -1, -1, -1, value);
  }
  if (*ps->p == '(') {
    ps->p++;
    int inner = Plural_Conditional(ps);
    if (!Plural_Accept(ps, ")")) {
      Plural_Fail(ps, "missing ')'");
      return -1;
    }
    return inner;
  }
  Plural_Fail(ps, *ps->p ? "unexpected character" : "unexpected end");
  return -1;
}

// Binds tighter than the binary operators: "!n == 1" reads as "(!n) == 1". Each "!" counts towards
// the depth limit while its operand is read.
static int Plural_Unary(pluralParser_t *ps) {
  if (Plural_Accept(ps, "!")) {
    if (++ps->depth > PLURAL_MAX_DEPTH) {
      Plural_Fail(ps, "expression nested too deeply");
      return -1;
    }
    int a = Plural_Unary(ps);
    ps->depth--;
    return Plural_Node(ps, PLURAL_NOT, a, -1, -1, 0);
  }
  return Plural_Primary(ps);
}

// One level of left-associative binary operators, loosest level last.
typedef struct {
  const char *text;
  int op;
} pluralBinary_t;

static const pluralBinary_t plural_levels[][5] = {
    {{"*", PLURAL_MUL}, {"/", PLURAL_DIV}, {"%", PLURAL_MOD}, {nullptr, 0}},
    {{"+", PLURAL_ADD}, {"-", PLURAL_SUB}, {nullptr, 0}},
    {{"<=", PLURAL_LE}, {">=", PLURAL_GE}, {"<", PLURAL_LT}, {">", PLURAL_GT}, {nullptr, 0}},
    {{"==", PLURAL_EQ}, {"!=", PLURAL_NE}, {nullptr, 0}},
    {{"&&", PLURAL_AND}, {nullptr, 0}},
    {{"||", PLURAL_OR}, {nullptr, 0}},
};
#define PLURAL_LEVELS ((int)(sizeof(plural_levels) / sizeof(plural_levels[0])))

// Reads operands from the next tighter level and folds them to the left: in "n - 2 - 1" the node
// for n - 2 becomes the left operand of the second minus. Level 0 takes its operands from
// Plural_Unary.
static int Plural_Binary(pluralParser_t *ps, int level) {
  int left = level ? Plural_Binary(ps, level - 1) : Plural_Unary(ps);
  for (;;) {
    if (ps->error) {
      return -1;
    }
    const pluralBinary_t *found = nullptr;
    for (const pluralBinary_t *b = plural_levels[level]; b->text; b++) {
      if (Plural_Accept(ps, b->text)) {
        found = b;
        break;
      }
    }
    if (!found) {
      return left;
    }
    int right = level ? Plural_Binary(ps, level - 1) : Plural_Unary(ps);
    left = Plural_Node(ps, found->op, left, right, -1, 0);
  }
}

// Both branches recurse here, so "a ? b : c ? d : e" groups as "a ? b : (c ? d : e)". depth stays
// raised meanwhile, so each link of such a chain costs a level, as a parenthesis does. The
// outermost call takes 1 of the 32.
static int Plural_Conditional(pluralParser_t *ps) {
  if (++ps->depth > PLURAL_MAX_DEPTH) {
    Plural_Fail(ps, "expression nested too deeply");
    return -1;
  }
  int cond = Plural_Binary(ps, PLURAL_LEVELS - 1);
  if (Plural_Accept(ps, "?")) {
    int yes = Plural_Conditional(ps);
    if (!Plural_Accept(ps, ":")) {
      Plural_Fail(ps, "missing ':'");
    }
    int no = Plural_Conditional(ps);
    cond = Plural_Node(ps, PLURAL_COND, cond, yes, no, 0);
  }
  ps->depth--;
  return cond;
}

// Builds n != 1 by hand: node 2 compares nodes 0 and 1. The result, 0 for a count of 1 and 1
// otherwise, is directly the form index.
void Plural_Default(pluralForms_t *forms) {
  forms->numForms = 2;
  forms->numNodes = 3;
  forms->nodes[0] = {PLURAL_N, -1, -1, -1, 0};
  forms->nodes[1] = {PLURAL_NUMBER, -1, -1, -1, 1};
  forms->nodes[2] = {PLURAL_NE, 0, 1, -1, 0};
  forms->root = 2;
}

// Finds "name" followed by optional spaces and '=' as a whole word; the position
// after the '=', or null.
static const char *Plural_FindSetting(const char *text, const char *name) {
  size_t n = strlen(name);
  for (const char *p = text; (p = strstr(p, name)) != nullptr; p += n) {
    // Searching "plural" in "nplurals=2; plural=n" first hits the letters inside "nplurals"; the n
    // before them rules that hit out.
    if (p > text && (isalnum((unsigned char)p[-1]) || p[-1] == '_')) {
      continue;
    }
    const char *q = p + n;
    while (*q == ' ' || *q == '\t') {
      q++;
    }
    if (*q == '=') {
      return q + 1;
    }
  }
  return nullptr;
}

bool Plural_Parse(const char *text, pluralForms_t *forms, char *error, int errorSize) {
  Plural_Default(forms);
  const char *why = nullptr;
  if (!text || strlen(text) >= PLURAL_MAX_TEXT) {
    why = "Plural-Forms too long";
  }

  int numForms = 0;
  const char *p = why ? nullptr : Plural_FindSetting(text, "nplurals");
  if (!why && !p) {
    why = "no nplurals";
  }
  if (!why) {
    while (*p == ' ' || *p == '\t') {
      p++;
    }
    if (!isdigit((unsigned char)*p)) {
      why = "bad nplurals";
    }
    // The range test inside the loop stops at the first value above PLURAL_MAX_FORMS, so a long
    // run of digits cannot overflow numForms.
    while (!why && isdigit((unsigned char)*p)) {
      numForms = numForms * 10 + (*p++ - '0');
      if (numForms > PLURAL_MAX_FORMS) {
        why = "nplurals out of range";
      }
    }
    if (!why && numForms < 1) {
      why = "nplurals out of range";
    }
  }

  pluralForms_t parsed;
  parsed.numForms = numForms;
  parsed.numNodes = 0;
  pluralParser_t ps = {nullptr, &parsed, 0, nullptr};
  if (!why) {
    ps.p = Plural_FindSetting(text, "plural");
    if (!ps.p) {
      why = "no plural expression";
    }
  }
  if (!why) {
    parsed.root = Plural_Conditional(&ps);
    Plural_SkipSpace(&ps);
    // The expression must reach a ';' or the end of the text: "n != 1 2" stops at the 2 and is
    // refused.
    if (!ps.error && *ps.p && *ps.p != ';') {
      Plural_Fail(&ps, "unexpected text after the expression");
    }
    why = ps.error;
  }

  if (why) {
    if (error && errorSize > 0) {
      Zu_strncpyz(error, why, errorSize);
    }
    return false;
  }
  *forms = parsed;
  if (error && errorSize > 0) {
    error[0] = '\0';
  }
  return true;
}

// Evaluates one node; false on a division by zero. The tree is at most
// PLURAL_MAX_NODES deep, so the recursion is bounded.
static bool Plural_Eval(const pluralForms_t *f, int index, unsigned long n, unsigned long *out) {
  if (index < 0 || index >= f->numNodes) {
    return false;
  }
  const pluralNode_t *node = &f->nodes[index];
  unsigned long a = 0, b = 0;
  switch (node->op) {
    case PLURAL_NUMBER:
      *out = node->value;
      return true;
    case PLURAL_N:
      *out = n;
      return true;
    case PLURAL_NOT:
      if (!Plural_Eval(f, node->a, n, &a)) return false;
      *out = !a;
      return true;
    case PLURAL_AND:
      // Short-circuit as in C: the right side may hold a division that only the
      // left side guards.
      if (!Plural_Eval(f, node->a, n, &a)) return false;
      if (!a) {
        *out = 0;
        return true;
      }
      if (!Plural_Eval(f, node->b, n, &b)) return false;
      *out = b != 0;
      return true;
    case PLURAL_OR:
      if (!Plural_Eval(f, node->a, n, &a)) return false;
      if (a) {
        *out = 1;
        return true;
      }
      if (!Plural_Eval(f, node->b, n, &b)) return false;
      *out = b != 0;
      return true;
    case PLURAL_COND:
      if (!Plural_Eval(f, node->a, n, &a)) return false;
      // Only the chosen branch is evaluated, so "n ? 10 / n : 0" does not divide for a count of 0.
      return Plural_Eval(f, a ? node->b : node->c, n, out);
    default:
      break;
  }
  if (!Plural_Eval(f, node->a, n, &a) || !Plural_Eval(f, node->b, n, &b)) {
    return false;
  }
  switch (node->op) {
    case PLURAL_MUL: *out = a * b; return true;
    case PLURAL_DIV:
      if (!b) return false;
      *out = a / b;
      return true;
    case PLURAL_MOD:
      if (!b) return false;
      *out = a % b;
      return true;
    case PLURAL_ADD: *out = a + b; return true;
    // Unsigned arithmetic wraps: n - 2 with n = 1 gives the largest unsigned long, not -1.
    case PLURAL_SUB: *out = a - b; return true;
    case PLURAL_LT: *out = a < b; return true;
    case PLURAL_GT: *out = a > b; return true;
    case PLURAL_LE: *out = a <= b; return true;
    case PLURAL_GE: *out = a >= b; return true;
    case PLURAL_EQ: *out = a == b; return true;
    case PLURAL_NE: *out = a != b; return true;
    default: return false;
  }
}

int Plural_Evaluate(const pluralForms_t *forms, unsigned long n) {
  unsigned long form = 0;
  if (!forms || !Plural_Eval(forms, forms->root, n, &form)) {
    return -1;
  }
  // Compared while still unsigned long, so that a huge value cannot turn into a plausible form
  // through the cast to int.
  if (form >= (unsigned long)forms->numForms) {
    return -1;
  }
  return (int)form;
}
