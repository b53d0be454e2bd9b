/*
 * Renders through a writer and returns the default text instead when the writer reports failure.
 */
#include "output/prettyjson.h"

namespace output {

std::string prettyJSON(const base::json::Value& v) {
  std::string out;
  base::json::Writer w(out, {.indent = true, .escapeHTML = true});
  w.Write(v);
  if (!w.Ok()) return base::json::DefaultText(v);
  return out;
}

}  // namespace output
