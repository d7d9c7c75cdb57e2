// The report's expression language (grammar in report/README.md): expressions inside "[...]"
// of memo texts, group conditions and object scripts. Names, properties and functions that
// are not built in are asked of an IExprContext, which the layout (and tests) implement.
#pragma once

#include "report/script/Value.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Report {

class IExprContext {
 public:
  virtual ~IExprContext() = default;
  // A variable by its name as written (brackets removed, trimmed); false when unknown.
  virtual bool GetVariable(const std::string& name, TValue& out) = 0;
  // In object scripts: a property of the running object (Visible, Font.Color ...).
  virtual bool GetProperty(const std::string& name, TValue& out);
  // False when the object has no such property or the value does not fit it.
  virtual bool SetProperty(const std::string& name, const TValue& value);
  // A function that is not built in, by its upper-cased name; argTexts are the arguments'
  // source texts, trimmed. False when the name is unknown.
  virtual bool CallFunction(const std::string& upperName, const std::vector<std::string>& argTexts,
                            const std::vector<TValue>& args, TValue& out);
};

// A syntax or evaluation error; Position is the byte offset in the source (-1 when unknown).
class TExprError : public std::runtime_error {
 public:
  TExprError(const std::string& what, int position) : std::runtime_error(what), Position(position) {}
  const int Position;
};

struct TExprNode;

class TExpression {
 public:
  static constexpr int MaxDepth = 64;  // nesting of brackets, parentheses and operators
  TExpression() = default;
  explicit TExpression(std::shared_ptr<const TExprNode> root) : FRoot(std::move(root)) {}
  // Throws TExprError on a syntax error.
  static TExpression Parse(std::string_view text);
  TValue Evaluate(IExprContext& context) const;

 private:
  std::shared_ptr<const TExprNode> FRoot;
};

// Named constants of the language (clRed, fsBold, True ...): false when the name is none.
bool FindConstant(const std::string& name, TValue& out);

// Delphi-style number and date formats: "#,##0.00", "0.###", "dd.mm.yyyy hh:nn".
std::string FormatFloat(std::string_view format, double value);

}  // namespace Report
