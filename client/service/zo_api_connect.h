#pragma once
// Opening the connection to the service ahead of the first request.

class Velnor_API;

// Starts a connection (with its TLS handshake for "https") to the service the client points at,
// which the next request to it then uses; nothing is sent. Only "http" and "https" are opened.
void openServiceConnection(Velnor_API& api);
