// Precompiler expressions: the constant arithmetic of #if, #elif, #eval,
// #evalfloat, $evalint and $evalfloat. Every value is carried both as a 32-bit
// integer and as a double; integer mode and float mode differ only in which
// operators they accept and which representation decides "?:" and "/".
#ifndef COMMON_SCRIPT_EVAL_H
#define COMMON_SCRIPT_EVAL_H

#include "common/script_pc.h"

#define MAX_EVAL_VALUES 64     // values of one expression
#define MAX_EVAL_OPERATORS 64  // operators of one expression

// The rest of the current line (#if, #elif, #eval, #evalfloat). 1 with both
// results; 0 on an error (printed), with both results 0.
int Source_Evaluate(scriptSource_t *source, int *intValue, double *floatValue, bool integerMode);

// A parenthesised expression that may span lines ($evalint, $evalfloat).
int Source_DollarEvaluate(scriptSource_t *source, int *intValue, double *floatValue,
                          bool integerMode);

// A collected token list: numbers, punctuation and "defined" with its name.
int Source_EvaluateTokens(scriptSource_t *source, const scriptToken_t *tokens, int *intValue,
                          double *floatValue, bool integerMode);

#endif
