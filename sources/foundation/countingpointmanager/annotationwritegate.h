#pragma once

class MultiplayerClient;

// Whether an annotation manager may write its gated records to the store:
// "demoMode" is off and the multiplayer client (null: none) is neither in a
// session nor recording. Asked at every edit, never cached; a closed gate
// leaves an edit in memory and in the shared state only.
bool AnnotationStoreWritable(const MultiplayerClient* client);
