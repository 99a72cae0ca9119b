/*
 * Declares the commands that the rows of actionset.cpp run. Each takes the record its reader
 * produced and the context, both by reference. For those returning an awaitable, the record and
 * the context must stay alive until it has finished, since a coroutine keeps the references and
 * not copies.
 */
#pragma once
// The `actionset` commands, one function each, defined in the file of their concept: viewing,
// files, edits and lifecycle. Each returns the exit status.

#include <asio/awaitable.hpp>

#include <zv/cli/actionset/grammar/cloud/actionset_tree.hpp>

namespace zv::cli::app {
class Context;
}

namespace zv::cli::commands::actionset {

asio::awaitable<int> run_list(const List& args, zv::cli::app::Context& ctx);
asio::awaitable<int> run_show(const Show& args, zv::cli::app::Context& ctx);

asio::awaitable<int> run_export(const Export& args, zv::cli::app::Context& ctx);
// The one command here that is no coroutine: it returns its status directly and takes the context
// as const, so it cannot await a cloud request.
int run_validate(const Validate& args, const zv::cli::app::Context& ctx);
asio::awaitable<int> run_import(const Import& args, zv::cli::app::Context& ctx);

asio::awaitable<int> run_set_action(const SetAction& args, zv::cli::app::Context& ctx);
asio::awaitable<int> run_set_joycon(const SetJoyCon& args, zv::cli::app::Context& ctx);
asio::awaitable<int> run_patch(const Patch& args, zv::cli::app::Context& ctx);
asio::awaitable<int> run_apply_skill(const ApplySkill& args, zv::cli::app::Context& ctx);

asio::awaitable<int> run_create(const Create& args, zv::cli::app::Context& ctx);
asio::awaitable<int> run_set_meta(const SetMeta& args, zv::cli::app::Context& ctx);
asio::awaitable<int> run_record_play(const RecordPlay& args, zv::cli::app::Context& ctx);
asio::awaitable<int> run_delete(const Delete& args, zv::cli::app::Context& ctx);
asio::awaitable<int> run_activate(const Activate& args, zv::cli::app::Context& ctx);
asio::awaitable<int> run_share(const Share& args, zv::cli::app::Context& ctx);

}  // namespace zv::cli::commands::actionset
