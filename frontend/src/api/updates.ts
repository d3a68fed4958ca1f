// Looking for and installing a newer release.
import { invoke } from "../bridge";

export const checkForUpdates = () => invoke("check_for_updates");
export const installUpdate = () => invoke("install_update");
