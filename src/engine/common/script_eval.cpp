// Precompiler expressions: an operator-precedence evaluator over a list of values
// and a list of operators.
#include "common/script_eval.h"

#include <cstring>

// Both halves are worked out side by side whatever the mode, so one evaluation can hand back an
// integer and a double. Operators that touch only intValue leave floatValue as it was, which is
// why float mode turns them away before they get here.
typedef struct {
  int32_t intValue;
  double floatValue;
  int parentheses;
} evalValue_t;

// Parentheses never become entries of their own. Each operator keeps the depth at which it stood,
// and the reduction compares those depths to decide what runs first.
typedef struct {
  int op;  // punctuation id
  int priority;
  int parentheses;
} evalOperator_t;

// Binding strength of an operator; 0 for punctuation that is no operator here.
static int Source_OperatorPriority(int op) {
  // A larger number binds tighter, and operators sharing a number are applied from left to right.
  // In "2 + 3 * 4" the 15 of "*" beats the 14 of "+". The 0 doubles as the "not allowed" answer,
  // so a real operator needs a priority above 0.
  switch (op) {
    case P_BIN_NOT:
    case P_LOGIC_NOT: return 16;
    case P_MUL:
    case P_DIV:
    case P_MOD: return 15;
    case P_ADD:
    case P_SUB: return 14;
    case P_RSHIFT:
    case P_LSHIFT: return 13;
    case P_LOGIC_GEQ:
    case P_LOGIC_LEQ:
    case P_LOGIC_GREATER:
    case P_LOGIC_LESS: return 12;
    case P_LOGIC_EQ:
    case P_LOGIC_UNEQ: return 11;
    case P_BIN_AND: return 10;
    case P_BIN_XOR: return 9;
    case P_BIN_OR: return 8;
    case P_LOGIC_AND: return 7;
    case P_LOGIC_OR: return 6;
    case P_QUESTIONMARK:
    case P_COLON: return 5;
    default: return 0;
  }
}

// Minus is missing on purpose: a leading minus is folded into the number while the tokens are read
// and never enters the operator list.
static bool Source_IsUnaryOperator(int op) { return op == P_BIN_NOT || op == P_LOGIC_NOT; }

// These have no meaning for a double and are applied to intValue alone, so in float mode the
// result would be the untouched left operand.
static bool Source_IsFloatIllegal(int op) {
  return op == P_RSHIFT || op == P_LSHIFT || op == P_MOD || op == P_BIN_AND || op == P_BIN_OR ||
         op == P_BIN_XOR || op == P_BIN_NOT;
}

// Wrapping 32-bit arithmetic without signed overflow.
static int32_t Source_Wrap(uint32_t value) { return (int32_t)value; }

// Applies an operator to a (and, for a binary one, b); the result replaces a.
static bool Source_ApplyOperator(scriptSource_t *source, evalOperator_t *o, evalValue_t *a,
                                 const evalValue_t *b, bool integerMode, bool *questionPending,
                                 evalValue_t *condition) {
  // b is null for the two unary operators, so their cases must not read it. False means an error
  // has been reported and the whole evaluation has to stop.
  switch (o->op) {
    case P_LOGIC_NOT:
      a->intValue = !a->intValue;
      a->floatValue = a->floatValue == 0 ? 1 : 0;
      break;
    case P_BIN_NOT:
      a->intValue = ~a->intValue;
      break;
    case P_MUL:
      a->intValue = Source_Wrap((uint32_t)a->intValue * (uint32_t)b->intValue);
      a->floatValue *= b->floatValue;
      break;
    case P_DIV:
    case P_MOD:
      // Only the half that counts is tested. In float mode a divisor of 0.5 is fine even if its
      // intValue is 0, while "%" always goes by the integers.
      if ((o->op == P_MOD || integerMode) ? b->intValue == 0 : b->floatValue == 0) {
        Source_Error(source, "divide by zero in #if/#elif");
        return false;
      }
      if (o->op == P_MOD) {
        // INT_MIN % -1 has no representable quotient; its remainder is 0.
        a->intValue = b->intValue == -1 ? 0 : a->intValue % b->intValue;
        break;
      }
      // The half not covered by the test above may still be zero, and an integer division by zero
      // would crash, so each half is divided only when its own divisor allows it. The divisor -1
      // is done as a wrapping negation because INT_MIN / -1 overflows; here it gives INT_MIN
      // again.
      if (b->intValue != 0) {
        a->intValue = b->intValue == -1 ? Source_Wrap(0u - (uint32_t)a->intValue)
                                        : a->intValue / b->intValue;
      }
      if (b->floatValue != 0) {
        a->floatValue /= b->floatValue;
      }
      break;
    case P_ADD:
      a->intValue = Source_Wrap((uint32_t)a->intValue + (uint32_t)b->intValue);
      a->floatValue += b->floatValue;
      break;
    case P_SUB:
      a->intValue = Source_Wrap((uint32_t)a->intValue - (uint32_t)b->intValue);
      a->floatValue -= b->floatValue;
      break;
    case P_LSHIFT:
      // Shifting a 32-bit value by 32 or more is undefined, so only the low five bits of the count
      // are used: 1 << 33 acts as 1 << 1 and gives 2.
      a->intValue = Source_Wrap((uint32_t)a->intValue << (b->intValue & 31));
      break;
    case P_RSHIFT: {
      // The complement keeps the shifted value non-negative. For -8 >> 1, ~(-8) is 7, 7 >> 1 is 3
      // and ~3 is -4.
      int shift = b->intValue & 31;
      // Arithmetic: the sign fills in from the left.
      a->intValue = a->intValue < 0 ? ~(~a->intValue >> shift) : a->intValue >> shift;
      break;
    }
    // Comparisons leave 1 or 0 in both halves, each judged from its own operands, so the halves
    // can differ when the operands have fractions.
    case P_LOGIC_GEQ:
      a->intValue = a->intValue >= b->intValue;
      a->floatValue = a->floatValue >= b->floatValue;
      break;
    case P_LOGIC_LEQ:
      a->intValue = a->intValue <= b->intValue;
      a->floatValue = a->floatValue <= b->floatValue;
      break;
    case P_LOGIC_GREATER:
      a->intValue = a->intValue > b->intValue;
      a->floatValue = a->floatValue > b->floatValue;
      break;
    case P_LOGIC_LESS:
      a->intValue = a->intValue < b->intValue;
      a->floatValue = a->floatValue < b->floatValue;
      break;
    case P_LOGIC_EQ:
      a->intValue = a->intValue == b->intValue;
      a->floatValue = a->floatValue == b->floatValue;
      break;
    case P_LOGIC_UNEQ:
      a->intValue = a->intValue != b->intValue;
      a->floatValue = a->floatValue != b->floatValue;
      break;
    case P_BIN_AND:
      a->intValue &= b->intValue;
      break;
    case P_BIN_OR:
      a->intValue |= b->intValue;
      break;
    case P_BIN_XOR:
      a->intValue ^= b->intValue;
      break;
    case P_LOGIC_AND:
      // There is no short circuit: both sides have been reduced by now, so "0 && 1 / 0" still
      // fails with a divide by zero.
      a->intValue = a->intValue && b->intValue;
      a->floatValue = a->floatValue != 0 && b->floatValue != 0;
      break;
    case P_LOGIC_OR:
      a->intValue = a->intValue || b->intValue;
      a->floatValue = a->floatValue != 0 || b->floatValue != 0;
      break;
    case P_QUESTIONMARK:
      // There is room for one remembered condition. A conditional inside parentheses works as the
      // middle value, because its deeper operators finish and clear the flag before the outer "?"
      // is applied.
      if (*questionPending) {
        Source_Error(source, "? after ? in #if/#elif");
        return false;
      }
      *questionPending = true;
      *condition = *a;
      break;
    case P_COLON:
      if (!*questionPending) {
        Source_Error(source, ": without ? in #if/#elif");
        return false;
      }
      // By now a is the value for a true condition and b the one for a false condition, so a is
      // kept unless the condition was zero. The mode decides which half of the condition is
      // tested.
      if (integerMode) {
        if (condition->intValue == 0) {
          a->intValue = b->intValue;
          a->floatValue = b->floatValue;
        }
      } else if (condition->floatValue == 0) {
        a->floatValue = b->floatValue;
      }
      *questionPending = false;
      break;
  }
  return true;
}

// Works in two passes: the first checks the syntax and splits the tokens into values and
// operators, the second applies one operator at a time until none is left. Returns 1 on success;
// on 0 both results stay 0. The tokens remain the caller's to free.
int Source_EvaluateTokens(scriptSource_t *source, const scriptToken_t *tokens, int *intValue,
                          double *floatValue, bool integerMode) {
  evalValue_t values[MAX_EVAL_VALUES];
  evalOperator_t ops[MAX_EVAL_OPERATORS];
  int numValues = 0, numOps = 0;
  int parentheses = 0;
  // Makes values and binary operators alternate. Together with the check after the loop it
  // guarantees exactly one more value than there are binary operators.
  bool lastWasValue = false;
  bool negative = false;

  *intValue = 0;
  *floatValue = 0;

  for (const scriptToken_t *t = tokens; t; t = t->next) {
    switch (t->type) {
      case TOKEN_NAME: {
        // Source_CollectToken has already expanded ordinary names, so the ones expected here are
        // "defined" and the name that follows it.
        if (strcmp(t->text, "defined")) {
          Source_Error(source, "undefined name %s in #if/#elif", t->text);
          return 0;
        }
        if (lastWasValue || negative) {
          Source_Error(source, "syntax error in #if/#elif");
          return 0;
        }
        // The operand is consumed here, parentheses included, so these do not count towards the
        // depth. The list can end at any of these steps, hence the null checks.
        t = t->next;
        bool brace = false;
        if (t && t->type == TOKEN_PUNCTUATION && t->subtype == P_PARENTHESESOPEN) {
          brace = true;
          t = t->next;
        }
        if (!t || t->type != TOKEN_NAME) {
          Source_Error(source, "defined without name in #if/#elif");
          return 0;
        }
        if (numValues >= MAX_EVAL_VALUES) {
          Source_Error(source, "out of value space");
          return 0;
        }
        // The define is only looked up, not expanded, and yields 1 or 0.
        int defined = Source_FindDefine(source, t->text) != nullptr;
        values[numValues++] = {defined, (double)defined, parentheses};
        if (brace) {
          t = t->next;
          if (!t || t->type != TOKEN_PUNCTUATION || t->subtype != P_PARENTHESESCLOSE) {
            Source_Error(source, "defined without ) in #if/#elif");
            return 0;
          }
        }
        lastWasValue = true;
        break;
      }
      case TOKEN_NUMBER: {
        if (lastWasValue) {
          Source_Error(source, "syntax error in #if/#elif");
          return 0;
        }
        if (numValues >= MAX_EVAL_VALUES) {
          Source_Error(source, "out of value space");
          return 0;
        }
        evalValue_t *v = &values[numValues++];
        // Keeps the low 32 bits, so a token value of 0xFFFFFFFF becomes -1.
        v->intValue = (int32_t)t->intValue;
        v->floatValue = t->floatValue;
        v->parentheses = parentheses;
        if (negative) {
          // Negating through unsigned keeps INT_MIN defined: it maps to itself.
          v->intValue = Source_Wrap(0u - (uint32_t)v->intValue);
          v->floatValue = -v->floatValue;
          negative = false;
        }
        lastWasValue = true;
        break;
      }
      case TOKEN_PUNCTUATION: {
        int op = t->subtype;
        // A sign must be followed directly by a number, so "-(1)" and "-~1" are errors.
        if (negative) {
          Source_Error(source, "misplaced minus sign in #if/#elif");
          return 0;
        }
        // Parentheses leave lastWasValue alone, so in "(1 + 2) * 3" the "*" still sees a value
        // before it.
        if (op == P_PARENTHESESOPEN) {
          parentheses++;
          break;
        }
        if (op == P_PARENTHESESCLOSE) {
          if (--parentheses < 0) {
            Source_Error(source, "too many ) in #if/#elsif");
            return 0;
          }
          break;
        }
        if (!integerMode && Source_IsFloatIllegal(op)) {
          Source_Error(source, "illegal operator %s on floating point operands", t->text);
          return 0;
        }
        if (op == P_INC || op == P_DEC) {
          Source_Error(source, "++ or -- used in #if/#elif");
          return 0;
        }
        int priority = Source_OperatorPriority(op);
        if (!priority) {
          Source_Error(source, "invalid operator %s in #if/#elif", t->text);
          return 0;
        }
        // In "3 - -2" the first minus follows a value and is stored as an operator; the second
        // becomes the sign of 2, and the result is 5.
        if (op == P_SUB && !lastWasValue) {
          negative = true;  // a sign, not an operator
          break;
        }
        if (Source_IsUnaryOperator(op)) {
          if (lastWasValue) {
            Source_Error(source, "! or ~ after value in #if/#elif");
            return 0;
          }
        } else if (!lastWasValue) {
          Source_Error(source, "operator %s after operator in #if/#elif", t->text);
          return 0;
        }
        if (numOps >= MAX_EVAL_OPERATORS) {
          Source_Error(source, "out of operator space");
          return 0;
        }
        // Cleared after a unary operator too, since that also still needs its operand.
        ops[numOps++] = {op, priority, parentheses};
        lastWasValue = false;
        break;
      }
      default:
        Source_Error(source, "can't evaluate %s", t->text);
        return 0;
    }
  }
  // Catches an empty list as well as one ending in an operator or a lone sign.
  if (!numValues || !lastWasValue) {
    Source_Error(source, "trailing operator in #if/#elif");
    return 0;
  }
  if (parentheses > 0) {
    Source_Error(source, "too many ( in #if/#elif");
    return 0;
  }

  bool questionPending = false;
  evalValue_t condition = {0, 0, 0};
  // Every pass removes one operator, and a binary one also removes one value, so the loop ends
  // with the result alone in values[0].
  while (numOps > 0) {
    // The first operator that binds at least as hard as the one after it. Unary
    // operators in a row apply innermost first, so they are passed over.
    int oi, vi = 0;
    for (oi = 0; oi < numOps - 1; oi++) {
      const evalOperator_t &o = ops[oi], &n = ops[oi + 1];
      // In "(2 + 3) * 4" the "+" has depth 1 and the "*" depth 0, so "+" runs first despite its
      // lower priority.
      if (o.parentheses > n.parentheses) {
        break;
      }
      // The ">=" makes equal operators run left to right: 10 - 4 - 3 becomes 6 - 3, not 10 - 1.
      if (o.parentheses == n.parentheses && o.priority >= n.priority &&
          !(Source_IsUnaryOperator(o.op) && Source_IsUnaryOperator(n.op))) {
        break;
      }
      // vi tracks the first operand of ops[oi]. Passing a binary operator moves on by one value; a
      // unary one has no left operand and moves nothing. In "1 + !0" the "!" is thus applied to
      // values[1].
      if (!Source_IsUnaryOperator(o.op)) {
        vi++;
      }
    }
    bool unary = Source_IsUnaryOperator(ops[oi].op);
    if (vi >= numValues || (!unary && vi + 1 >= numValues)) {
      Source_Error(source, "mising values in #if/#elif");
      return 0;
    }
    if (!Source_ApplyOperator(source, &ops[oi], &values[vi], unary ? nullptr : &values[vi + 1],
                              integerMode, &questionPending, &condition)) {
      return 0;
    }
    if (!unary) {
      // "?" drops its condition so that the value for a true condition meets ":".
      int drop = ops[oi].op == P_QUESTIONMARK ? vi : vi + 1;
      // For "0 ? 5 : 7" the "?" removes the 0 and leaves 5 and 7; ":" then sees the saved
      // condition 0, copies 7 over 5 and drops the second value.
      memmove(&values[drop], &values[drop + 1], (size_t)(numValues - drop - 1) * sizeof(values[0]));
      numValues--;
    }
    // This has to come after the value is dropped, because the choice above still reads ops[oi].
    memmove(&ops[oi], &ops[oi + 1], (size_t)(numOps - oi - 1) * sizeof(ops[0]));
    numOps--;
  }
  *intValue = values[0].intValue;
  *floatValue = values[0].floatValue;
  return 1;
}

// Keeps one collected token, expanding defines in place. False on an error.
static bool Source_CollectToken(scriptSource_t *source, const scriptToken_t *token,
                                bool *afterDefined, scriptToken_t ***tail) {
  if (token->type == TOKEN_NAME) {
    // The name after "defined" must survive unexpanded, or its definition would be tested instead
    // of the name. Only a name clears the flag, so it lasts across the "(" in "defined(X)".
    if (*afterDefined) {
      *afterDefined = false;
    } else if (!strcmp(token->text, "defined")) {
      *afterDefined = true;
    } else {
      // Unlike in standard C, an unknown name is an error here and does not count as 0.
      scriptDefine_t *define = Source_FindDefine(source, token->text);
      if (!define) {
        Source_Error(source, "can't evaluate %s, not defined", token->text);
        return false;
      }
      // The expansion is read next, in place of the name.
      return Source_ExpandDefineIntoSource(source, token, define) != 0;
    }
  } else if (token->type != TOKEN_NUMBER && token->type != TOKEN_PUNCTUATION) {
    Source_Error(source, "can't evaluate %s", token->text);
    return false;
  }
  // The caller reuses its token for each read, so the list needs its own copy. tail points at the
  // link to fill next, first the list head, which keeps the tokens in order.
  scriptToken_t *copy = Source_CopyToken(source, token);
  if (!copy) {
    return false;
  }
  **tail = copy;
  *tail = &copy->next;
  return true;
}

// Takes over the list and frees it whether or not the evaluation succeeded, so callers must not
// touch it afterwards.
static int Source_EvaluateList(scriptSource_t *source, scriptToken_t *list, int *intValue,
                               double *floatValue, bool integerMode) {
  int result = Source_EvaluateTokens(source, list, intValue, floatValue, integerMode);
  Source_FreeTokens(source, list);
  return result;
}

// Collects whatever Source_ReadLine still delivers, then evaluates it. Expanded defines come back
// through the same reads, so names inside a definition are expanded in turn.
int Source_Evaluate(scriptSource_t *source, int *intValue, double *floatValue, bool integerMode) {
  scriptToken_t token;
  scriptToken_t *list = nullptr, **tail = &list;
  bool afterDefined = false;
  *intValue = 0;
  *floatValue = 0;
  if (!Source_ReadLine(source, &token)) {
    Source_Error(source, "no value after #if/#elif");
    return 0;
  }
  do {
    if (!Source_CollectToken(source, &token, &afterDefined, &tail)) {
      // Source_EvaluateList is not reached on this path, so the tokens gathered so far are
      // released here.
      Source_FreeTokens(source, list);
      return 0;
    }
  } while (Source_ReadLine(source, &token));
  return Source_EvaluateList(source, list, intValue, floatValue, integerMode);
}

// Evaluates the text between a pair of parentheses, so the end is found by counting depth.
int Source_DollarEvaluate(scriptSource_t *source, int *intValue, double *floatValue,
                          bool integerMode) {
  scriptToken_t token;
  scriptToken_t *list = nullptr, **tail = &list;
  bool afterDefined = false;
  *intValue = 0;
  *floatValue = 0;
  // The opening parenthesis is taken as it comes.
  if (!Source_ReadSourceToken(source, &token)) {
    Source_Error(source, "no leading ( after $evalint/$evalfloat");
    return 0;
  }
  if (!Source_ReadSourceToken(source, &token)) {
    Source_Error(source, "nothing to evaluate");
    return 0;
  }
  // Starts at 1 for the parenthesis already read. In "(2 * (3 + 1))" the inner pair goes to 2 and
  // back to 1 and is collected, while the last ")" reaches 0 and is left out. For "()" nothing is
  // collected, and Source_EvaluateTokens reports the error.
  int depth = 1;
  do {
    if (token.type == TOKEN_PUNCTUATION) {
      if (token.subtype == P_PARENTHESESOPEN) {
        depth++;
      } else if (token.subtype == P_PARENTHESESCLOSE && --depth <= 0) {
        break;
      }
    }
    if (!Source_CollectToken(source, &token, &afterDefined, &tail)) {
      Source_FreeTokens(source, list);
      return 0;
    }
  } while (Source_ReadSourceToken(source, &token));
  return Source_EvaluateList(source, list, intValue, floatValue, integerMode);
}
