// The precompiled header donors compile this and nothing else.
