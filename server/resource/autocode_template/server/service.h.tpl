#pragma once
// {{{structName}}}Service: the {{{structName}}} rows of the primary database (table {{{table}}}).
#include <cstdint>
#include <vector>

#include "model/{{{package}}}/{{{humpPackageName}}}.h"
#include "model/{{{package}}}/request/{{{humpPackageName}}}.h"
#include "utils/result.h"

namespace service::{{{package}}} {

struct {{{structName}}}Page {
    std::vector<model::{{{package}}}::{{{structName}}}> list;
    std::int64_t total = 0;
};

class {{{structName}}}Service {
public:
    utils::Result<void> Create{{{structName}}}(model::{{{package}}}::{{{structName}}}& row);
    utils::Result<void> Delete{{{structName}}}(std::uint64_t id);
    utils::Result<void> Delete{{{structName}}}ByIds(const std::vector<std::int64_t>& ids);
    // Writes every column of the row with row.ID.
    utils::Result<void> Update{{{structName}}}(model::{{{package}}}::{{{structName}}}& row);
    utils::Result<model::{{{package}}}::{{{structName}}}> Get{{{structName}}}(std::uint64_t id);
    utils::Result<{{{structName}}}Page> Get{{{structName}}}InfoList(const model::{{{package}}}::request::{{{structName}}}Search& search);
};

}  // namespace service::{{{package}}}
