#pragma once

// Whether a parent folder's node_modules/.bin may go on a dev server's PATH:
// what is there runs as this user, so no other user may have put it there or
// be able to change it.

#include <filesystem>

namespace tollbrook::wrangler {

// True when `folder`/node_modules and its .bin are real folders (not links)
// owned by this user or root that no one else can write to, and every folder
// from `folder` up to the root is owned by this user or root and writable by
// no one else unless it is sticky (as /tmp is), so none of them can be
// swapped for another. Its `node`, `npx` and `wrangler`, where present, must
// lead through such folders only (each link where it lies) to a file of this
// user or root that no one else can write to: an entry linking into another
// user's folder would run that user's file as ours.
bool trusted_tool_folder(const std::filesystem::path& folder);

}  // namespace tollbrook::wrangler
