// Anchors the precompiled header the tests share.
