// Plural-Forms of a message catalogue: the header's "nplurals=N; plural=EXPR;"
// compiled into a small expression tree and evaluated for a count.
//
// The expression is C syntax over the unsigned count n: ?:, ||, &&, == != < > <=
// >=, + - * / %, unary !, parentheses and decimal numbers. It comes from a file
// anyone may write, so evaluation can fail (a division by zero, a form that is
// not below nplurals); the caller then treats the message as untranslated.
#ifndef COMMON_PLURAL_H
#define COMMON_PLURAL_H

#include "zu_shared.h"

// Limits.
#define PLURAL_MAX_FORMS 16    // nplurals
#define PLURAL_MAX_NODES 128   // operators and operands of one expression
#define PLURAL_MAX_DEPTH 32    // nesting of one expression (parentheses, operators)
#define PLURAL_MAX_TEXT 1024   // characters of the Plural-Forms value

typedef enum {
  PLURAL_NUMBER = 0,  // value
  PLURAL_N,           // the count
  PLURAL_NOT,         // ! a
  PLURAL_MUL,
  PLURAL_DIV,
  PLURAL_MOD,
  PLURAL_ADD,
  PLURAL_SUB,
  PLURAL_LT,
  PLURAL_GT,
  PLURAL_LE,
  PLURAL_GE,
  PLURAL_EQ,
  PLURAL_NE,
  PLURAL_AND,
  PLURAL_OR,
  PLURAL_COND  // a ? b : c
} pluralOp_t;

typedef struct {
  int op;              // pluralOp_t
  int a, b, c;         // operand node indexes, -1 when unused
  unsigned long value; // PLURAL_NUMBER
} pluralNode_t;

typedef struct {
  int numForms;  // nplurals, 1 to PLURAL_MAX_FORMS
  int numNodes;
  int root;
  pluralNode_t nodes[PLURAL_MAX_NODES];
} pluralForms_t;

// The rule of catalogues that state none: two forms, the second for every count
// but 1.
void Plural_Default(pluralForms_t *forms);

// Parses a Plural-Forms value such as "nplurals=2; plural=(n != 1);". False on any
// error, with a short reason in error (when given); forms then holds the default.
bool Plural_Parse(const char *text, pluralForms_t *forms, char *error, int errorSize);

// The form for count n, or -1 when the expression cannot be evaluated (division or
// modulo by zero) or gives a form that is not below numForms.
int Plural_Evaluate(const pluralForms_t *forms, unsigned long n);

#endif
