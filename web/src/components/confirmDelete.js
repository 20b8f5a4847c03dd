// Asks before a delete: resolves true when the user confirms, false when they cancel or close the box.
import { ElMessageBox } from 'element-plus';
import { t } from '@/i18n/index.js';

export async function confirmDelete(text) {
  try {
    await ElMessageBox.confirm(text || t('common.confirmDelete'), t('common.confirmTitle'), {
      type: 'warning',
      confirmButtonText: t('common.delete'),
      cancelButtonText: t('common.cancel'),
      confirmButtonClass: 'el-button--danger confirm-delete-ok',
      cancelButtonClass: 'confirm-delete-cancel',
    });
    return true;
  } catch {
    return false;
  }
}

export default confirmDelete;
