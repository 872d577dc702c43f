// The built-in platform's part of step 4: sign-in, automatic set-up and its model choice. Its road
// comes with the token panel; until then the step offers the platform but cannot configure it.
export function PlatformSetup() {
  return null;
}

// Whether the platform's set-up has succeeded, which is what its confirm waits for.
export function usePlatformReady(): boolean {
  return false;
}
